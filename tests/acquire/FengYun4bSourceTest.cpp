/*
 * Tests the FengYun-4B source from its pieces up: the parser for the list's time form, the XML
 * list reader, resolving picture addresses on the list's host, choosing the newest fresh entry,
 * and then the thumbnail and HD fetches against the shared simulator. The fetch tests reset the
 * simulator in SetUp and point the FengYun-4B role at the simulator's own address. They judge the
 * result by the bytes returned and by the "endpoint target" of each recorded request, in order.
 * Returned pictures are decoded with ReadBmp and checked with QuadrantAt, so a result must be a
 * BMP with its four coloured quadrants in place.
 */
#include "acquire/FengYun4bSource.h"

#include <gtest/gtest.h>

#include "acquire/FengYun4bList.h"
#include "tests/acquire/AcquireTesting.h"

namespace vexmora {
namespace {

using satsim::Endpoint;
using satsim::Fault;
using satsim::Fy4bList;
using satsim::Fy4bPicture;
using test::Simulator;

// The simulator's fixed "now": 2019-08-12 04:15 UTC; its newest scan starts at 03:45.
constexpr std::int64_t kNow = 1565583300;
// Half an hour before now: the start of the newest scan, the time the simulator's list gives its
// newest picture.
constexpr std::int64_t kNewest = kNow - 30 * 60;

TEST(FengYun4bTime, ReadsOnlyTheListsOwnForm) {
    // Only the exact, zero-padded "YYYY-MM-DD hh:mm (UTC)" form is read, as seconds since the
    // epoch (the epoch itself gives 0). A leap day is accepted, but a nonexistent 29 February,
    // month 13, hour 24, an unpadded month, another zone, a missing suffix and the ISO form are
    // all rejected.
    EXPECT_EQ(ParseFengYun4bTime("2019-08-12 03:45 (UTC)"), kNewest);
    EXPECT_EQ(ParseFengYun4bTime("1970-01-01 00:00 (UTC)"), 0);
    EXPECT_EQ(ParseFengYun4bTime("2024-02-29 23:59 (UTC)"), 1709251140);
    for (const char* bad : {"2019-08-12T03:45:00Z", "2019-08-12 03:45", "2019-08-12 03:45 (CST)",
                            "2019-02-29 03:45 (UTC)", "2019-13-01 03:45 (UTC)",
                            "2019-08-12 24:00 (UTC)", "2019-8-12 03:45 (UTC)", ""}) {
        EXPECT_EQ(ParseFengYun4bTime(bad), std::nullopt) << bad;
    }
}

TEST(FengYun4bList, ReadsEveryImageWithATimeAndAUrlInDocumentOrder) {
    const char* xml =
        "<?xml version=\"1.0\"?>\n<imagelist name=\"x\" tag='y'>\n"
        "<!-- <image time=\"2019-08-12 03:45 (UTC)\" url=\"/commented\"/> -->\n"
        "<image desc=\"a\" time=\"2019-08-12 03:30 (UTC)\" url=\"/a.JPG?x=1&amp;y=2\"/>\n"
        "<imageset time=\"2019-08-12 03:40 (UTC)\" url=\"/not-an-image\"/>\n"
        "<image url='/b.JPG'\n time='2019-08-12 03:45 (UTC)'></image>\n"
        "<image time=\"yesterday\" url=\"/c.JPG\"/>\n"
        "<image time=\"2019-08-12 03:15 (UTC)\"/>\n"
        "</imagelist>\n";
    // The commented-out entry, the imageset element, the entry whose time does not parse and the
    // one without url are all dropped. Attributes may come in any order, with either quote, across
    // lines, and "&amp;" is decoded. 03:30 is kNewest - 15 * 60.
    std::vector<FengYun4bListEntry> entries = ReadFengYun4bList(xml);
    ASSERT_EQ(entries.size(), 2u);
    EXPECT_EQ(entries[0].url, "/a.JPG?x=1&y=2");
    EXPECT_EQ(entries[0].time, kNewest - 15 * 60);
    EXPECT_EQ(entries[1].url, "/b.JPG");
    EXPECT_EQ(entries[1].time, kNewest);
}

TEST(FengYun4bList, PictureAddressesResolveOnTheListsHostOnly) {
    const Text list = "https://img.example:8443/PORTAL/NSMC/XML/FY4B/list.xml";
    const Text publicList = "https://img.nsmc.org.cn/PORTAL/NSMC/XML/FY4B/list.xml";
    struct Case {
        Text list;
        const char* url;
        std::optional<Text> resolved;
    };
    // Absolute, protocol-relative and root-relative addresses take the list's scheme, host and
    // port; a bare name resolves in the list's directory. The scheme and host compare without case
    // but keep their original spelling. Another host or port, a missing port (the default differs
    // from 8443), user info, another scheme, a space, a quote or an empty address gives nothing.
    const Case cases[] = {
        {list, "https://img.example:8443/D/p.JPG", Text("https://img.example:8443/D/p.JPG")},
        {list, "//img.example:8443/D/p.JPG", Text("https://img.example:8443/D/p.JPG")},
        {list, "/D/p.JPG", Text("https://img.example:8443/D/p.JPG")},
        {list, "p.JPG", Text("https://img.example:8443/PORTAL/NSMC/XML/FY4B/p.JPG")},
        {list, "HTTPS://IMG.EXAMPLE:8443/D/p.JPG", Text("HTTPS://IMG.EXAMPLE:8443/D/p.JPG")},
        // The public list names its pictures with http on the same host.
        {publicList, "http://img.nsmc.org.cn/D/p.JPG", Text("http://img.nsmc.org.cn/D/p.JPG")},
        {list, "https://other.example:8443/D/p.JPG", std::nullopt},
        {list, "//other.example:8443/D/p.JPG", std::nullopt},
        {list, "https://img.example:9999/D/p.JPG", std::nullopt},
        {list, "https://img.example/D/p.JPG", std::nullopt},
        {list, "https://user@img.example:8443/D/p.JPG", std::nullopt},
        {list, "ftp://img.example:8443/D/p.JPG", std::nullopt},
        {list, "/D/p q.JPG", std::nullopt},
        {list, "/D/p\".JPG", std::nullopt},
        {list, "", std::nullopt},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(ResolveOnListHost(c.list, c.url), c.resolved) << c.url;
    }
}

TEST(FengYun4bList, TheNewestEntryCountsWhateverTheOrderAndOnlyWhileFresh) {
    const Text list = "http://h/PORTAL/list.xml";
    const char* xml = "<imagelist>"
                      "<image time=\"2019-08-12 03:15 (UTC)\" url=\"/old.JPG\"/>"
                      "<image time=\"2019-08-12 03:45 (UTC)\" url=\"/new.JPG\"/>"
                      "<image time=\"2019-08-12 03:30 (UTC)\" url=\"/mid.JPG\"/>"
                      "</imagelist>";
    // The newest entry is chosen by its time, not its position. It counts while now - time <=
    // kFengYun4bMaxAgeSeconds, and one second more gives nothing.
    EXPECT_EQ(NewestFengYun4bPicture(xml, list, kNow), Text("http://h/new.JPG"));
    EXPECT_EQ(NewestFengYun4bPicture(xml, list, kNewest + kFengYun4bMaxAgeSeconds),
              Text("http://h/new.JPG"));
    EXPECT_EQ(NewestFengYun4bPicture(xml, list, kNewest + kFengYun4bMaxAgeSeconds + 1),
              std::nullopt);
    EXPECT_EQ(NewestFengYun4bPicture("<imagelist/>", list, kNow), std::nullopt);
    // The newest entry off the host is not replaced by an older one on it.
    const char* offHost = "<imagelist>"
                          "<image time=\"2019-08-12 03:45 (UTC)\" url=\"http://x/new.JPG\"/>"
                          "<image time=\"2019-08-12 03:30 (UTC)\" url=\"/mid.JPG\"/>"
                          "</imagelist>";
    // The newest entry is resolved first, and when it is off the list's host the result is empty,
    // with no fallback to the older entry.
    EXPECT_EQ(NewestFengYun4bPicture(offHost, list, kNow), std::nullopt);
}

// Each recorded request as "endpoint target", in arrival order.
std::vector<std::string> Targets() {
    std::vector<std::string> out;
    for (const auto& request : Simulator().Requests()) {
        out.push_back(request.endpoint + " " + request.target);
    }
    return out;
}

class FengYun4bSourceTest : public ::testing::Test {
protected:
    void SetUp() override {
        test::ResetSimulator();
        endpoints_.fy4bImageServers = {Simulator().Address(Endpoint::Fy4bImage)};
    }
    // Initialised when the fixture is constructed, before SetUp runs, so SetUp's FengYun-4B server
    // replaces the default one and is kept.
    Endpoints endpoints_ = test::SimulatorEndpoints();
};

TEST_F(FengYun4bSourceTest, NoServerNoRequest) {
    endpoints_.fy4bImageServers.clear();
    // An empty server list stops both fetches before any request goes out.
    EXPECT_TRUE(FetchFengYun4bThumbnail(endpoints_).empty());
    EXPECT_TRUE(FetchFengYun4bHd(endpoints_, kNow).empty());
    EXPECT_TRUE(Simulator().Requests().empty());
}

// The thumbnail is a square disk over a strip of logos: only the square is kept.
TEST_F(FengYun4bSourceTest, ThumbnailIsCutToItsTopSquare) {
    // One request for the thumbnail path; the answer is cut to the 500 x 500 square above the
    // strip of logos.
    Bytes picture = FetchFengYun4bThumbnail(endpoints_);
    EXPECT_EQ(Targets(), std::vector<std::string>{std::string("fy4b-image ") +
                                                  satsim::SatelliteSimulator::Fy4bThumbnailPath()});
    test::BmpPixels pixels = test::ReadBmp(picture);
    ASSERT_EQ(pixels.width, 500);
    ASSERT_EQ(pixels.height, 500);
    EXPECT_EQ(test::QuadrantAt(pixels, 125, 125), 0);
    EXPECT_EQ(test::QuadrantAt(pixels, 375, 375), 3);
}

TEST_F(FengYun4bSourceTest, ThumbnailThatIsNoPictureIsEmpty) {
    for (Fault fault : {Fault::NotFound, Fault::ErrorPage, Fault::GarbageImage, Fault::Down}) {
        // Reset on each pass, so only one fault is set at a time.
        test::ResetSimulator();
        Simulator().SetFault(Endpoint::Fy4bImage, fault);
        EXPECT_TRUE(FetchFengYun4bThumbnail(endpoints_).empty()) << satsim::FaultName(fault);
    }
}

struct HdCase {
    const char* name;
    Fy4bList list;
    Fy4bPicture picture;
    bool picked; // a picture comes back
};

class FengYun4bHdVariants : public FengYun4bSourceTest,
                            public ::testing::WithParamInterface<HdCase> {};

TEST_P(FengYun4bHdVariants, NewestListedPictureOrNothing) {
    Simulator().SetFy4bList(GetParam().list);
    Simulator().SetFy4bPicture(GetParam().picture);
    Bytes picture = FetchFengYun4bHd(endpoints_, kNow);

    const std::string list =
        std::string("fy4b-image ") + satsim::SatelliteSimulator::Fy4bListPath();
    const std::string newest = "fy4b-image " + Simulator().Fy4bNewestPicturePath();
    std::vector<std::string> targets = Targets();
    // The picture is requested when it is picked, and also for Cut, which is fetched but then
    // rejected; every other case stops after the list.
    const bool fetchesPicture = GetParam().picked || GetParam().picture == Fy4bPicture::Cut;
    const std::vector<std::string> expected =
        fetchesPicture ? std::vector<std::string>{list, newest} : std::vector<std::string>{list};
    EXPECT_EQ(targets, expected);
    for (const auto& request : Simulator().Requests()) {
        // Every Host header names the loopback simulator, so relative and protocol-relative list
        // entries never lead to another host.
        EXPECT_EQ(request.Header("Host").rfind("127.0.0.1:", 0), 0u) << request.target;
    }
    if (!GetParam().picked) {
        EXPECT_TRUE(picture.empty());
        return;
    }
    // 1100 x 1192 decoded at full size (its eighths are below 1024) and cut to the disk.
    test::BmpPixels pixels = test::ReadBmp(picture);
    ASSERT_EQ(pixels.width, 1100);
    ASSERT_EQ(pixels.height, 1100);
    EXPECT_EQ(test::QuadrantAt(pixels, 275, 275), 0);
    EXPECT_EQ(test::QuadrantAt(pixels, 825, 275), 1);
    EXPECT_EQ(test::QuadrantAt(pixels, 275, 825), 2);
    EXPECT_EQ(test::QuadrantAt(pixels, 825, 825), 3);
}

// An entry with a bad time is skipped and the newest valid one is still picked; an empty, stale or
// off-host list ends after the list request.
INSTANTIATE_TEST_SUITE_P(
    , FengYun4bHdVariants,
    ::testing::Values(HdCase{"Absolute", Fy4bList::Absolute, Fy4bPicture::Small, true},
                      HdCase{"ProtocolRelative", Fy4bList::ProtocolRelative, Fy4bPicture::Small,
                             true},
                      HdCase{"Relative", Fy4bList::Relative, Fy4bPicture::Small, true},
                      HdCase{"Shuffled", Fy4bList::Shuffled, Fy4bPicture::Small, true},
                      HdCase{"BadTimeSkipsThatEntry", Fy4bList::BadTime, Fy4bPicture::Small, true},
                      HdCase{"Empty", Fy4bList::Empty, Fy4bPicture::Small, false},
                      HdCase{"Stale", Fy4bList::Stale, Fy4bPicture::Small, false},
                      HdCase{"OtherHost", Fy4bList::OtherHost, Fy4bPicture::Small, false},
                      HdCase{"CutPicture", Fy4bList::Absolute, Fy4bPicture::Cut, false}),
    [](const ::testing::TestParamInfo<HdCase>& info) { return std::string(info.param.name); });

TEST_F(FengYun4bSourceTest, ListOrPictureAnsweredWithAnErrorGivesNothing) {
    struct Case {
        const char* name;
        std::function<void()> arrange;
        size_t requests;
    };
    // The request counts: an error on the list stops after 1 request, an error on the picture
    // comes after 2 (list, then picture), and a server that is down records 0.
    const Case cases[] = {
        {"list 404", [] { Simulator().SetFault(Endpoint::Fy4bImage, Fault::NotFound); }, 1},
        {"list 500", [] { Simulator().SetFault(Endpoint::Fy4bImage, Fault::ErrorPage); }, 1},
        {"picture 404",
         [] {
             // Overrides only the newest picture's path, so the list still answers normally and
             // the picture request does go out.
             Simulator().SetAnswer(Endpoint::Fy4bImage, Simulator().Fy4bNewestPicturePath(),
                                   "<html>Not Found</html>", 404, "text/html");
         },
         2},
        {"picture 500",
         [] {
             Simulator().SetAnswer(Endpoint::Fy4bImage, Simulator().Fy4bNewestPicturePath(),
                                   "<html>Internal Server Error</html>", 500, "text/html");
         },
         2},
        {"server down", [] { Simulator().SetFault(Endpoint::Fy4bImage, Fault::Down); }, 0},
    };
    for (const Case& c : cases) {
        test::ResetSimulator();
        c.arrange();
        EXPECT_TRUE(FetchFengYun4bHd(endpoints_, kNow).empty()) << c.name;
        EXPECT_EQ(Simulator().Requests().size(), c.requests) << c.name;
    }
}

} // namespace
} // namespace vexmora
