/*
 * Builds the small Secondary Capture object that the DICOM tests write, read and store, and saves
 * it and reads it back with DCMTK. Each attribute goes in through put or putNumber, and both pass
 * any bad OFCondition to check. The first failure therefore stops secondaryCapture with a
 * std::runtime_error naming the tag. secondaryCapture fills the dataset module by module;
 * saveExplicitLittleEndian then writes it with its meta information.
 */
#include "SecondaryCapture.h"

#include <dcmtk/dcmdata/dcdeftag.h>
#include <dcmtk/dcmdata/dcuid.h>

#include <stdexcept>

namespace kelvo::test {
namespace {

// Turns a DCMTK failure into an exception whose message holds what was tried and DCMTK's own text
// for the condition.
void check(const OFCondition& result, const std::string& what) {
    if (result.bad()) throw std::runtime_error(what + ": " + result.text());
}

void put(DcmItem& item, const DcmTagKey& tag, const std::string& value) {
    check(item.putAndInsertString(tag, value.c_str()), "putting " + std::string(DcmTag(tag).getTagName()));
}

void putNumber(DcmItem& item, const DcmTagKey& tag, Uint16 value) {
    check(item.putAndInsertUint16(tag, value), "putting " + std::string(DcmTag(tag).getTagName()));
}

// dcmGenerateUniqueIdentifier fills the local buffer and returns it, and the std::string return
// value copies it before the buffer goes out of scope.
std::string freshUid(const char* root) {
    char uid[100];
    return dcmGenerateUniqueIdentifier(uid, root);
}

} // namespace

RgbPicture testPicture() {
    RgbPicture picture;
    picture.rows = 4;
    picture.columns = 5;
    // Three samples per pixel, so the 4 by 5 picture needs 60 bytes.
    picture.rgb.resize(std::size_t{picture.rows} * picture.columns * 3);
    // Sample i is 7 + 4i, so the last of the 60 is 243: every sample fits in a byte and none
    // repeats.
    for (std::size_t i = 0; i < picture.rgb.size(); ++i) picture.rgb[i] = static_cast<std::uint8_t>(7 + 4 * i);
    return picture;
}

std::unique_ptr<DcmFileFormat> secondaryCapture(const RgbPicture& picture, const std::string& patientId) {
    auto object = std::make_unique<DcmFileFormat>();
    DcmDataset& data = *object->getDataset();
    // SOP Common
    put(data, DCM_SOPClassUID, UID_SecondaryCaptureImageStorage);
    // Each call draws new UIDs, so two objects made here never share a study, series or instance.
    put(data, DCM_SOPInstanceUID, freshUid(SITE_INSTANCE_UID_ROOT));
    // Patient (type 2: present, may be empty)
    put(data, DCM_PatientName, "Test^Kelvo");
    put(data, DCM_PatientID, patientId);
    put(data, DCM_PatientBirthDate, "");
    put(data, DCM_PatientSex, "");
    // General Study
    put(data, DCM_StudyInstanceUID, freshUid(SITE_STUDY_UID_ROOT));
    put(data, DCM_StudyDate, "20260311");
    put(data, DCM_StudyTime, "163000");
    put(data, DCM_ReferringPhysicianName, "");
    put(data, DCM_StudyID, "1");
    put(data, DCM_AccessionNumber, "");
    // General Series, General Equipment, SC Equipment
    put(data, DCM_Modality, "OT");
    put(data, DCM_SeriesInstanceUID, freshUid(SITE_SERIES_UID_ROOT));
    put(data, DCM_SeriesNumber, "1");
    put(data, DCM_Laterality, "");
    put(data, DCM_Manufacturer, "Kelvo");
    put(data, DCM_ConversionType, "WSD");
    // General Image
    put(data, DCM_InstanceNumber, "1");
    put(data, DCM_PatientOrientation, "");
    // Image Pixel
    putNumber(data, DCM_SamplesPerPixel, 3);
    put(data, DCM_PhotometricInterpretation, "RGB");
    // 0 marks the samples as interleaved R G B per pixel, the layout RgbPicture keeps.
    putNumber(data, DCM_PlanarConfiguration, 0);
    putNumber(data, DCM_Rows, picture.rows);
    putNumber(data, DCM_Columns, picture.columns);
    putNumber(data, DCM_BitsAllocated, 8);
    putNumber(data, DCM_BitsStored, 8);
    putNumber(data, DCM_HighBit, 7);
    putNumber(data, DCM_PixelRepresentation, 0);
    check(data.putAndInsertUint8Array(DCM_PixelData, picture.rgb.data(), static_cast<unsigned long>(picture.rgb.size())),
          "putting PixelData");
    return object;
}

void saveExplicitLittleEndian(DcmFileFormat& object, const std::filesystem::path& file) {
    check(object.saveFile(file.string().c_str(), EXS_LittleEndianExplicit), "writing " + file.string());
}

std::string stringOf(DcmItem& item, const DcmTagKey& tag) {
    OFString value;
    // Any failure, a missing tag included, gives the empty string.
    if (item.findAndGetOFStringArray(tag, value).bad()) return {};
    return std::string(value.c_str());
}

} // namespace kelvo::test
