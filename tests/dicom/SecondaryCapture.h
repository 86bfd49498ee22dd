#pragma once
// A tiny DICOM image written with DCMTK's API, the object the DICOM tests check and store: a
// Secondary Capture of a small RGB picture, with the modules its IOD requires.
#include <dcmtk/config/osconfig.h> // first, as DCMTK asks
#include <dcmtk/dcmdata/dcfilefo.h>

#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

namespace kelvo::test {

struct RgbPicture {
    std::uint16_t rows = 0;
    std::uint16_t columns = 0;
    std::vector<std::uint8_t> rgb; // rows * columns * 3, row by row, R G B per pixel
};

// 4 rows x 5 columns, no two samples alike, so a swapped row or channel shows.
RgbPicture testPicture();

// A Secondary Capture object of `picture` with fresh study, series and instance UIDs.
std::unique_ptr<DcmFileFormat> secondaryCapture(const RgbPicture& picture, const std::string& patientId);

// Writes `object` with its file meta information in Explicit VR Little Endian; throws
// std::runtime_error with DCMTK's reason when it cannot.
void saveExplicitLittleEndian(DcmFileFormat& object, const std::filesystem::path& file);

// A string attribute of `item`, empty when it is not there.
std::string stringOf(DcmItem& item, const DcmTagKey& tag);

} // namespace kelvo::test
