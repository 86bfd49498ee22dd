// The catalogues of stored images and cines: one exchange of N x 512 bytes, a copy
// of what arrived in a file, and the entry list of the occupied slots.
//
// Changes from the original program:
// - A reply that ends before its N x 512 bytes is a failed catalogue read, as one that never
//   comes is: the run says so instead of listing fewer items (the original program would build
//   entries from the stale bytes behind it), and no copy is written. Create_image_list still
//   looks only at records lying wholly inside the bytes the last read delivered.
// - The image catalogue copy goes next to the executable, or, where that folder is not
//   writable (an installed program), to the per-user state folder (items/CatalogueCopy.h).
// - A copy that cannot be written anywhere no longer ends the run with a file error: the read
//   still returns true (the entries came in whole), and the warning text goes to the status
//   callback a_EventUpdateSTR when one is assigned. The pause follows on every outcome; "Break"
//   ends it early.
#include "items/CatalogueCopy.h"
#include "items/OpisRecord.h"
#include "platform/Paths.h"
#include "transmission/Transmisja.h"

#include <algorithm>

namespace kelvo {
namespace {

constexpr std::uint32_t kImageCataloguePause = 200;
constexpr std::uint32_t kCineCataloguePause = 500;

// The folders of this process. (Tests of the copy's placement use saveImageCatalogueCopy with
// folders of their own.)
platform::AppFolders catalogueFolders() { return platform::AppFolders::forThisProcess(); }

// N x 512 bytes; false for a count below 1 (the workflows never ask for one) or one whose
// bytes would not fit the read length.
bool catalogueLength(std::int32_t p_ilosc, std::uint32_t& length) {
    if (p_ilosc < 1 || static_cast<std::uint64_t>(p_ilosc) * kOpisRecordBytes > 0x7FFFFFFFu) return false;
    length = static_cast<std::uint32_t>(static_cast<std::uint64_t>(p_ilosc) * kOpisRecordBytes);
    return true;
}

} // namespace

bool TQX27R_Transmisja::Daj_images_opisy(std::int32_t p_ilosc) {
    std::uint32_t length = 0;
    const bool ok = catalogueLength(p_ilosc, length) &&
                    exchange(length, kCatalogueWait, [&] { return wyslijKomende(KOM_IMAGES_OPISY); }) &&
                    deliveredBytes() == length;
    if (ok) {
        const CatalogueCopy copy =
            saveImageCatalogueCopy(std::span<const std::uint8_t>(a_buf_usb.data(), length), catalogueFolders());
        if (!copy.warning.empty() && a_EventUpdateSTR) a_EventUpdateSTR(*this, copy.warning);
    }
    pause(kImageCataloguePause);
    return ok;
}

bool TQX27R_Transmisja::Daj_cine_opisy(std::int32_t p_ilosc) {
    utworzFolderTmp();
    std::uint32_t length = 0;
    const bool ok = catalogueLength(p_ilosc, length) &&
                    exchange(length, kCatalogueWait, [&] { return wyslijKomende(KOM_CINE_OPISY); }) &&
                    deliveredBytes() == length;
    if (ok) {
        const CatalogueCopy copy =
            saveCineCatalogueCopy(std::span<const std::uint8_t>(a_buf_usb.data(), length), a_folder / "tmp");
        if (!copy.warning.empty() && a_EventUpdateSTR) a_EventUpdateSTR(*this, copy.warning);
    }
    pause(kCineCataloguePause);
    return ok;
}

void TQX27R_Transmisja::Create_image_list(std::int32_t p_ilosc) {
    a_image_list.clear();
    const std::size_t received = std::min<std::size_t>(deliveredBytes(), a_buf_usb.size());
    for (const TImageData& entry : decodeCatalogue(std::span<const std::uint8_t>(a_buf_usb.data(), received), p_ilosc))
        a_image_list.push_back(std::make_unique<TImageData>(entry));
}

} // namespace kelvo
