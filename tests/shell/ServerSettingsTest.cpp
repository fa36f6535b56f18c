// The section "服务器": addresses the user sets when a satellite server moves.
#include "shell/ServerSettings.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/FileSystem.h"
#include "shell/Settings.h"
#include "shell/WindowModel.h"
#include "tests/support/TempDir.h"

namespace vexmora {
namespace {

Endpoints BuiltIn() {
    Endpoints endpoints;
    endpoints.fy4aImageServers = {"http://image.builtin"};
    endpoints.fy4aQueryServers = {"http://query.builtin"};
    endpoints.fy4aTileServers = {"https://tile.builtin"};
    endpoints.himawariServers = {"http://himawari.builtin/himawari8", "https://mirror.builtin"};
    endpoints.fy4aSite = "http://fy4a-site.builtin";
    endpoints.himawariSite = "http://himawari-site.builtin";
    endpoints.updatePage = "http://update.builtin/update.html";
    return endpoints;
}

struct SectionCase {
    const char* name;
    std::string content; // GBK
    std::vector<Text> himawari;
    std::vector<Text> fy4aTile;
    Text updatePage;
};

TEST(ServerSection, EachPresentKeyReplacesItsRoleAndOnlyValidEntriesCount) {
    const Endpoints builtIn = BuiltIn();
    const SectionCase cases[] = {
        {"no section", "[设置]\r\n图片来源=1\r\n", builtIn.himawariServers, builtIn.fy4aTileServers,
         builtIn.updatePage},
        {"present",
         "[服务器]\r\nhimawari=https://a.example/x  http://b.example:8080\r\n",
         {"https://a.example/x", "http://b.example:8080"},
         builtIn.fy4aTileServers,
         builtIn.updatePage},
        {"full-width space and tab separate, key case ignored",
         "[服务器]\r\nHIMAWARI=http://a.example\xA1\xA1http://b.example\thttp://c.example\r\n",
         {"http://a.example", "http://b.example", "http://c.example"},
         builtIn.fy4aTileServers,
         builtIn.updatePage},
        {"empty value keeps the built-in list", "[服务器]\r\nhimawari=\r\n",
         builtIn.himawariServers, builtIn.fy4aTileServers, builtIn.updatePage},
        {"malformed entries only",
         "[服务器]\r\nhimawari=ftp://a.example http://b.example/ b.example http:// "
         "http://b.example:0 http://b.example:99999 http://b.example/x?y=1 http://\xB7\xFE.cn\r\n"
         "fy4a-tile=https://t.example/\r\nupdate-page=update.html\r\n",
         builtIn.himawariServers, builtIn.fy4aTileServers, builtIn.updatePage},
        {"mixed: the valid entries in their order",
         "[服务器]\r\nhimawari=http://bad.example/ https://good.example/img-root "
         "nonsense http://[::1]:8080\r\nfy4a-tile=x https://tiles.example:8443\r\n"
         "update-page=junk http://u.example/p.html?v=2\r\n",
         {"https://good.example/img-root", "http://[::1]:8080"},
         {"https://tiles.example:8443"},
         "http://u.example/p.html?v=2"},
        {"duplicated key: the first counts",
         "[服务器]\r\nhimawari=http://first.example\r\nhimawari=http://second.example\r\n",
         {"http://first.example"},
         builtIn.fy4aTileServers,
         builtIn.updatePage},
        {"duplicated section: the first counts",
         "[服务器]\r\nfy4a-tile=https://one.example\r\n[设置]\r\n[服务器]\r\n"
         "himawari=http://two.example\r\n",
         builtIn.himawariServers,
         {"https://one.example"},
         builtIn.updatePage},
        {"keys of another section are not read", "[设置]\r\nhimawari=http://elsewhere.example\r\n",
         builtIn.himawariServers, builtIn.fy4aTileServers, builtIn.updatePage},
    };
    for (const SectionCase& c : cases) {
        SCOPED_TRACE(c.name);
        Endpoints endpoints = EndpointsWithServerSection(c.content, builtIn);
        EXPECT_EQ(endpoints.himawariServers, c.himawari);
        EXPECT_EQ(endpoints.fy4aTileServers, c.fy4aTile);
        EXPECT_EQ(endpoints.updatePage, c.updatePage);
        EXPECT_EQ(endpoints.fy4aImageServers, builtIn.fy4aImageServers);
        EXPECT_EQ(endpoints.fy4aQueryServers, builtIn.fy4aQueryServers);
    }
}

TEST(ServerSection, EveryKeyReachesItsRole) {
    Endpoints endpoints = EndpointsWithServerSection(
        "[服务器]\nFY4B-Image=https://b1 https://b2\nfy4a-image=http://i\nfy4a-query=http://q\n"
        "fy4a-tile=https://t\n"
        "himawari=http://h/himawari8\nfy4a-site=http://fs\nhimawari-site=http://hs\n"
        "update-page=http://u/update.html\n",
        BuiltIn());
    EXPECT_EQ(endpoints.fy4bImageServers, (std::vector<Text>{"https://b1", "https://b2"}));
    EXPECT_EQ(endpoints.fy4aImageServers, std::vector<Text>{"http://i"});
    EXPECT_EQ(endpoints.fy4aQueryServers, std::vector<Text>{"http://q"});
    EXPECT_EQ(endpoints.fy4aTileServers, std::vector<Text>{"https://t"});
    EXPECT_EQ(endpoints.himawariServers, std::vector<Text>{"http://h/himawari8"});
    EXPECT_EQ(endpoints.fy4aSite, "http://fs");
    EXPECT_EQ(endpoints.himawariSite, "http://hs");
    EXPECT_EQ(endpoints.updatePage, "http://u/update.html");
}

TEST(ServerSection, AMissingFileGivesTheBuiltInAddresses) {
    test::TempDir dir;
    Endpoints endpoints = LoadEndpoints(dir.path().string() + "/data/vxmr.ini");
    EXPECT_EQ(endpoints.himawariServers, CompiledEndpoints().himawariServers);
    EXPECT_EQ(endpoints.updatePage, CompiledEndpoints().updatePage);

    platform::WriteWholeFile(dir.path().string() + "/vxmr.ini",
                             Text("[服务器]\r\nhimawari=http://moved.example\r\n"));
    EXPECT_EQ(LoadEndpoints(dir.path().string() + "/vxmr.ini").himawariServers,
              std::vector<Text>{"http://moved.example"});
}

// The program never writes the section; writing the options around it leaves its bytes alone,
// wherever it stands and whatever line endings the file uses.
TEST(ServerSection, WritingTheOptionsLeavesTheSectionByteForByte) {
    const std::string section = "[服务器]\r\nhimawari=http://a.example  http://b.example\r\n"
                                "; a note\r\nfy4a-tile = https://t.example \r\n\r\n";
    const std::string lfSection = "[服务器]\nhimawari=http://a.example\n\n";
    struct Layout {
        const char* name;
        std::string before;
        std::string after;
        const std::string& kept;
    };
    const Layout layouts[] = {
        {"alone", "", "", section},
        {"after the options", "[设置]\r\n图片来源=1\r\n\r\n", "", section},
        {"before the options", "", "[设置]\r\n图片来源=1\r\n", section},
        {"between sections", "[设置]\r\n图片来源=1\r\n\r\n", "[其他]\r\nk=v\r\n", section},
        {"line feeds only", "", "[设置]\n图片来源=1\n", lfSection},
    };
    struct Write {
        const char* name;
        std::function<void(const SettingsStore&)> run;
    };
    const Write writes[] = {
        {"an existing key",
         [](const SettingsStore& s) { s.WriteSetting(SettingKey::Source, "0"); }},
        {"a new key",
         [](const SettingsStore& s) { s.WriteSetting(SettingKey::LastCheckDay, "12"); }},
        {"all nine options",
         [](const SettingsStore& s) {
             WindowModel model;
             SaveAllSettings(s, model);
         }},
    };
    for (const Layout& layout : layouts) {
        for (const Write& write : writes) {
            SCOPED_TRACE(std::string(layout.name) + ", " + write.name);
            test::TempDir dir;
            const Text file = dir.path().string() + "/vxmr.ini";
            platform::WriteWholeFile(file, Text(layout.before + layout.kept + layout.after));
            SettingsStore store(file);
            write.run(store);
            std::optional<Bytes> written = platform::ReadWholeFile(file);
            ASSERT_TRUE(written);
            const std::string content(written->begin(), written->end());
            const size_t at = content.find(layout.kept);
            ASSERT_NE(at, std::string::npos) << content;
            // Untouched, and still where it was relative to what came before it.
            EXPECT_EQ(content.substr(0, layout.before.size()).find("[服务器]"), std::string::npos);
            EXPECT_EQ(EndpointsWithServerSection(content, BuiltIn()).himawariServers,
                      EndpointsWithServerSection(layout.kept, BuiltIn()).himawariServers);
        }
    }
}

} // namespace
} // namespace vexmora
