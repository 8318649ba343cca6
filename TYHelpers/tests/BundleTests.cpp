#include "TYHelpers/Build.h"
#include "TYHelpers/Bundle.h"
#include "TYHelpers/Filetypes.h"
#include "TYHelpers/NamedColor.h"
#include "tests/support/TestSupport.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>

#include <sys/time.h>

using namespace vlm;
namespace fs = std::filesystem;

TEST(Bundle, KeysMatchTheirTextExactly) {
    EXPECT_EQ(Bundle::keyFromText("CFBundleIdentifier"), Bundle::Key::id);
    EXPECT_EQ(Bundle::keyFromText("CFBundleShortVersionString"), Bundle::Key::shortVersionString);
    EXPECT_EQ(Bundle::keyFromText("cfbundleidentifier"), std::nullopt);
    EXPECT_EQ(Bundle::keyFromText("ServerURL"), std::nullopt);
    EXPECT_EQ(Bundle::keyText(Bundle::Key::displayName), "CFBundleDisplayName");
}

TEST(Bundle, NameAndVersion) {
    struct Case {
        const char* name;
        nlohmann::json info;
        std::optional<std::string> appName;
        std::optional<std::string> appVersion;
    };
    const Case cases[] = {
        {"name only", {{"CFBundleName", "Velmora"}}, "Velmora", std::nullopt},
        {"display name wins", {{"CFBundleName", "Velmora"}, {"CFBundleDisplayName", "Velmora Studio"}},
         "Velmora Studio", std::nullopt},
        {"neither", nlohmann::json::object(), std::nullopt, std::nullopt},
        {"a name that is no text", {{"CFBundleName", 5}}, std::nullopt, std::nullopt},
        {"both versions", {{"CFBundleShortVersionString", "2.4.1"}, {"CFBundleVersion", "311"}}, std::nullopt,
         "2.4.1 (311)"},
        {"no build version", {{"CFBundleShortVersionString", "2.4.1"}}, std::nullopt, std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Bundle b(c.info, std::nullopt);
        EXPECT_EQ(b.appName(), c.appName);
        EXPECT_EQ(b.appVersion(), c.appVersion);
    }
}

TEST(Bundle, ReadsThePropertiesFileAndTheExecutablesDate) {
    test::TempDir dir;
    std::ofstream(dir / "velmora.properties.json")
        << R"({"CFBundleIdentifier":"com.TessalySoftware.Velmora","ServerURL":"https://velmora.example"})";
    std::ofstream(dir / "velmora") << "x";
    struct timeval times[2] = {{1'710'408'413, 0}, {1'710'408'413, 0}};
    ASSERT_EQ(::utimes((dir / "velmora").c_str(), times), 0);

    auto b = Bundle::fromPropertiesFile(dir / "velmora.properties.json", dir / "velmora");
    EXPECT_EQ(b.identifier(), "com.TessalySoftware.Velmora");
    EXPECT_EQ(b.string("ServerURL"), "https://velmora.example");
    EXPECT_EQ(b[Bundle::Key::id], nlohmann::json("com.TessalySoftware.Velmora"));
    EXPECT_EQ(b.buildDate(), std::chrono::system_clock::from_time_t(1'710'408'413));

    EXPECT_EQ(Bundle::fromPropertiesFile(dir / "missing.json", std::nullopt).buildDate(), std::nullopt);
    std::ofstream(dir / "broken.json") << "{\"CFBundleName\": ";
    EXPECT_EQ(Bundle::fromPropertiesFile(dir / "broken.json", std::nullopt).appName(), std::nullopt);
}

TEST(Bundle, DataFolderIsNamedAfterTheIdentifier) {
    const char* old = std::getenv("XDG_DATA_HOME");
    std::string saved = old ? old : "";
    ::setenv("XDG_DATA_HOME", "/data/home", 1);
    EXPECT_EQ(Bundle({{"CFBundleIdentifier", "com.TessalySoftware.Velmora"}}, std::nullopt).dataFolder(),
              fs::path("/data/home/com.TessalySoftware.Velmora"));
    if (old)
        ::setenv("XDG_DATA_HOME", saved.c_str(), 1);
    else
        ::unsetenv("XDG_DATA_HOME");
}

TEST(Build, ProfilerServiceNames) {
    EXPECT_TRUE(Build::isProfilerServiceName("application.com.apple.dt.Instruments.12345"));
    EXPECT_TRUE(Build::isProfilerServiceName("application.com.apple.dt.Instruments"));
    EXPECT_FALSE(Build::isProfilerServiceName("application.com.apple.dt.Instrument"));
    EXPECT_FALSE(Build::isProfilerServiceName("com.TessalySoftware.Velmora"));
}

TEST(Build, ProfilingIsDecidedOnceAndDebugFollowsTheBuildType) {
    ::setenv("XPC_SERVICE_NAME", "application.com.apple.dt.Instruments.1", 1);
    const bool first = Build::isBeingProfiled();
    ::unsetenv("XPC_SERVICE_NAME");
    EXPECT_EQ(Build::isBeingProfiled(), first);
#ifdef VLM_DEBUG_BUILD
    EXPECT_TRUE(Build::isDebug);
    EXPECT_TRUE(Build::isUnitTesting());
#else
    EXPECT_FALSE(Build::isDebug);
    EXPECT_FALSE(Build::isUnitTesting());
#endif
    EXPECT_FALSE(Build::isPreview());
}

TEST(Filetypes, Lists) {
    EXPECT_EQ(Filetypes::raw().size(), 41u);
    EXPECT_EQ(Filetypes::photo().size(), 6u);
    EXPECT_EQ(Filetypes::movie().size(), 7u);
    auto has = [](const std::vector<std::string>& list, const char* ext) {
        return std::find(list.begin(), list.end(), ext) != list.end();
    };
    EXPECT_TRUE(has(Filetypes::raw(), "tif"));
    EXPECT_FALSE(has(Filetypes::raw(), "tiff"));
    EXPECT_TRUE(has(Filetypes::photo(), "tiff"));
    EXPECT_TRUE(has(Filetypes::photo(), "jpeg"));
    EXPECT_TRUE(has(Filetypes::photo(), "jpg"));
    EXPECT_TRUE(has(Filetypes::dynamic(), "heic"));
    EXPECT_FALSE(has(Filetypes::photo(), "heic"));
    for (const auto* list : {&Filetypes::photo(), &Filetypes::raw(), &Filetypes::dynamic(), &Filetypes::movie(),
                             &Filetypes::mmw()})
        for (const auto& ext : *list) {
            EXPECT_EQ(ext.find('.'), std::string::npos) << ext;
            EXPECT_TRUE(std::none_of(ext.begin(), ext.end(), [](char c) { return std::isupper(c); })) << ext;
        }
}

TEST(NamedColor, GreysFollowTheAppearance) {
    EXPECT_EQ(resolve(NamedColor::systemGray4, Appearance::dark), (Rgba{58 / 255.0, 58 / 255.0, 60 / 255.0, 1}));
    EXPECT_EQ(resolve(NamedColor::systemGray4, Appearance::light), (Rgba{209 / 255.0, 209 / 255.0, 214 / 255.0, 1}));
    EXPECT_EQ(resolve(NamedColor::systemGray6, Appearance::dark), (Rgba{28 / 255.0, 28 / 255.0, 30 / 255.0, 1}));
    EXPECT_EQ(name(NamedColor::secondarySystemBackground), "secondarySystemBackground");
}

TEST(Bundle, AServiceTakesItsOwnIdentityAndEarlierReferencesStayValid) {
    const Bundle& before = Bundle::main();
    const auto beforeName = before.appName();
    Bundle::useServiceIdentity("Corrabin");
    EXPECT_EQ(Bundle::main().appName(), "Corrabin");
    EXPECT_EQ(before.appName(), beforeName);
    if (auto appId = Bundle::application().identifier())
        EXPECT_EQ(Bundle::main().identifier(), *appId + ".Corrabin");
    else
        EXPECT_EQ(Bundle::main().identifier(), std::nullopt);
}
