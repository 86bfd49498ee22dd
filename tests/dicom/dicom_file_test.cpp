// A DICOM object written with DCMTK: read back with DCMTK in both builds, and judged by Debian's
// dicom3tools (dciodvfy) natively, where that program runs.
#include "SecondaryCapture.h"
#include "items/TestFolders.h"

#include <dcmtk/dcmdata/dcdeftag.h>
#include <dcmtk/dcmdata/dcmetinf.h>
#include <dcmtk/dcmdata/dcuid.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdio>
#include <sstream>

using namespace kelvo::test;
using ::testing::HasSubstr;
using ::testing::IsEmpty;
using ::testing::Not;

namespace {

#ifndef _WIN32
// dciodvfy's lines about `file` that begin with "Error" (it also writes warnings and, for each
// module it checks, the module's name).
std::vector<std::string> dciodvfyErrors(const std::filesystem::path& file, std::string& everything) {
    // 2>&1 sends standard error into the pipe as well, so it captures the shell's message when the
    // program cannot be found, along with the report.
    FILE* pipe = ::popen(("dciodvfy '" + file.string() + "' 2>&1").c_str(), "r");
    if (!pipe) throw std::runtime_error("cannot run dciodvfy");
    char buffer[4096];
    while (const auto n = std::fread(buffer, 1, sizeof buffer, pipe)) everything.append(buffer, n);
    const int status = ::pclose(pipe);
    // Only these two cases count as dciodvfy not running. Any other exit status is accepted, and
    // the result rests on the lines alone.
    if (status == -1 || everything.find("not found") != std::string::npos)
        throw std::runtime_error("dciodvfy did not run (install dicom3tools: make deps):\n" + everything);
    std::vector<std::string> errors;
    std::istringstream lines(everything);
    for (std::string line; std::getline(lines, line);)
        if (line.rfind("Error", 0) == 0) errors.push_back(line);
    return errors;
}
#endif

} // namespace

TEST(DicomFile, SecondaryCaptureWrittenInExplicitLittleEndianAndReadBack) {
    ScratchFolder folder;
    const auto picture = testPicture();
    auto written = secondaryCapture(picture, "RFID 900123456789012");
    const auto file = folder.path / "sc.dcm";
    saveExplicitLittleEndian(*written, file);

    DcmFileFormat read;
    ASSERT_TRUE(read.loadFile(file.string().c_str()).good());
    // saveFile wrote the meta information, so the header read back names the transfer syntax and
    // SOP class chosen when writing.
    EXPECT_EQ(stringOf(*read.getMetaInfo(), DCM_TransferSyntaxUID), UID_LittleEndianExplicitTransferSyntax);
    EXPECT_EQ(stringOf(*read.getMetaInfo(), DCM_MediaStorageSOPClassUID), UID_SecondaryCaptureImageStorage);
    DcmDataset& data = *read.getDataset();
    // The dataset itself was decoded in Explicit VR Little Endian, not only labelled so in the
    // header.
    EXPECT_EQ(data.getOriginalXfer(), EXS_LittleEndianExplicit);
    // The UID is new for each object, so it is compared with the written one rather than with a
    // fixed value.
    EXPECT_EQ(stringOf(data, DCM_SOPInstanceUID), stringOf(*written->getDataset(), DCM_SOPInstanceUID));
    EXPECT_EQ(stringOf(data, DCM_PatientID), "RFID 900123456789012");
    Uint16 rows = 0;
    Uint16 columns = 0;
    ASSERT_TRUE(data.findAndGetUint16(DCM_Rows, rows).good());
    ASSERT_TRUE(data.findAndGetUint16(DCM_Columns, columns).good());
    EXPECT_EQ(rows, picture.rows);
    EXPECT_EQ(columns, picture.columns);
    const Uint8* pixels = nullptr;
    unsigned long count = 0;
    ASSERT_TRUE(data.findAndGetUint8Array(DCM_PixelData, pixels, &count).good());
    // For the test picture this is 60 bytes, and the next comparison checks every sample in order,
    // so a swapped row or channel shows.
    ASSERT_EQ(count, picture.rgb.size());
    EXPECT_EQ(std::vector<std::uint8_t>(pixels, pixels + count), picture.rgb);

#ifndef _WIN32
    std::string report;
    // On failure the whole report is printed, warnings and module names included.
    EXPECT_THAT(dciodvfyErrors(file, report), IsEmpty()) << report;
#endif
}

#ifndef _WIN32
// The check above can fail: the same object without a Type 1 attribute of its IOD.
TEST(DicomFile, DciodvfyReportsAMissingType1Attribute) {
    ScratchFolder folder;
    auto object = secondaryCapture(testPicture(), "1");
    // secondaryCapture always puts ConversionType in, so deleting it must succeed before the file
    // is saved.
    ASSERT_TRUE(object->getDataset()->findAndDeleteElement(DCM_ConversionType).good());
    const auto file = folder.path / "no-conversion-type.dcm";
    saveExplicitLittleEndian(*object, file);

    std::string report;
    const auto errors = dciodvfyErrors(file, report);
    ASSERT_THAT(errors, Not(IsEmpty())) << report;
    // The report must name the missing attribute, not merely contain some error.
    EXPECT_THAT(report, HasSubstr("ConversionType"));
}
#endif
