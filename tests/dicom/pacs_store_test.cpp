// DCMTK's SCU against a real PACS (Debian's Orthanc on loopback, tests/support/orthanc.sh):
// C-ECHO, C-STORE, the instance read back over Orthanc's REST API, and the same object stored
// again adding no instance. In the Windows build this runs under wine against the Orthanc that
// `orthanc.sh run` started natively.
#include "SecondaryCapture.h"
#include "TestOrthanc.h"
#include "items/TestFolders.h"

#include <dcmtk/dcmdata/dcdeftag.h>
#include <dcmtk/dcmdata/dcuid.h>
#include <dcmtk/dcmnet/scu.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <optional>

using namespace kelvo::test;
using ::testing::HasSubstr;

namespace {

// One association with `node` offering Verification and Secondary Capture in Explicit VR
// Little Endian, as the program's calling AE title.
struct Association {
    explicit Association(const DicomNode& node) {
        scu.setAETitle("KELVO");
        scu.setPeerAETitle(node.aeTitle.c_str());
        scu.setPeerHostName(node.host.c_str());
        scu.setPeerPort(node.port);
        scu.setACSETimeout(30);
        scu.setDIMSETimeout(30);
        OFList<OFString> explicitLittle;
        explicitLittle.push_back(UID_LittleEndianExplicitTransferSyntax);
        scu.addPresentationContext(UID_VerificationSOPClass, explicitLittle);
        scu.addPresentationContext(UID_SecondaryCaptureImageStorage, explicitLittle);
    }
    OFCondition open() {
        const OFCondition ready = scu.initNetwork();
        return ready.bad() ? ready : scu.negotiateAssociation();
    }
    // The C-STORE of a DICOM file: its DIMSE status, or nothing when the request failed.
    std::optional<Uint16> store(const std::filesystem::path& file) {
        Uint16 status = 0xFFFF;
        if (scu.sendSTORERequest(0, file.string().c_str(), nullptr, status).bad()) return std::nullopt;
        return status;
    }
    ~Association() {
        if (scu.isConnected()) scu.releaseAssociation();
    }
    DcmSCU scu;
};

std::size_t occurrences(const std::string& text, const std::string& what) {
    std::size_t count = 0;
    for (auto at = text.find(what); at != std::string::npos; at = text.find(what, at + what.size())) ++count;
    return count;
}

} // namespace

TEST(PacsStore, EchoStoreReadBackAndStoreAgainWithoutADuplicate) {
    TestOrthanc orthanc;
    ScratchFolder folder;
    const auto picture = testPicture();
    auto object = secondaryCapture(picture, "RFID 900123456789012");
    const auto uid = stringOf(*object->getDataset(), DCM_SOPInstanceUID);
    const auto file = folder.path / "sc.dcm";
    saveExplicitLittleEndian(*object, file);
    const auto before = orthanc.instances();

    {
        Association association(orthanc.node());
        const OFCondition opened = association.open();
        ASSERT_TRUE(opened.good()) << opened.text();
        const OFCondition echo = association.scu.sendECHORequest(0);
        EXPECT_TRUE(echo.good()) << echo.text();
        EXPECT_EQ(association.store(file), std::optional<Uint16>(STATUS_Success));
    }
    auto added = orthanc.instances();
    std::erase_if(added, [&](const std::string& id) { return std::ranges::count(before, id) > 0; });
    ASSERT_EQ(added.size(), 1u);
    // The new instance is this object, with the patient it was stored for and its pixels.
    const auto tags = orthanc.get("/instances/" + added.front() + "/simplified-tags");
    EXPECT_THAT(tags, HasSubstr("\"" + uid + "\""));
    EXPECT_THAT(tags, HasSubstr("\"RFID 900123456789012\""));
    EXPECT_EQ(orthanc.get("/instances/" + added.front() + "/frames/0/raw"),
              std::string(picture.rgb.begin(), picture.rgb.end()));
    EXPECT_EQ(occurrences(orthanc.get("/instances?expand"), "\"" + uid + "\""), 1u);

    {
        // The same object again, on an association of its own: accepted, and no second copy.
        Association association(orthanc.node());
        ASSERT_TRUE(association.open().good());
        EXPECT_EQ(association.store(file), std::optional<Uint16>(STATUS_Success));
    }
    EXPECT_EQ(orthanc.instances().size(), before.size() + 1);
    EXPECT_EQ(occurrences(orthanc.get("/instances?expand"), "\"" + uid + "\""), 1u);
}
