// GLib's headers come before Qt's, whose "signals" keyword would break them.
#include <gio/gdesktopappinfo.h>

#include "Corvanel/Shell/LoginItem.h"

#include "Corvanel/Tests/QtTestApplication.h"
#include "CorvanelCore/Tests/TemporaryFolder.h"
#include "CorvanelSync/Tests/Encryption/KeyringSandbox.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <sstream>
#include <sys/stat.h>

using namespace corvanel;

namespace {

namespace fs = std::filesystem;

std::string readAll(const fs::path& path) {
    std::ifstream in(path);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// What a program prints, and how it ended.
struct Ran {
    int status;
    std::string output;
};

Ran run(const std::string& command) {
    Ran result{-1, {}};
    if (FILE* pipe = ::popen((command + " 2>&1").c_str(), "r")) {
        char buffer[1024];
        while (std::size_t got = std::fread(buffer, 1, sizeof buffer, pipe))
            result.output.append(buffer, got);
        result.status = ::pclose(pipe);
    }
    return result;
}

} // namespace

TEST(LoginItem, ExecArgumentsQuoteAndEscapeAsDesktopEntriesRead) {
    struct Case {
        const char* argument;
        const char* exec;
    } cases[] = {
        {"/usr/bin/corvanel", R"("/usr/bin/corvanel")"},
        {"/opt/My Apps/corvanel", R"("/opt/My Apps/corvanel")"},
        // Quoting gives \" \$ \` \\; the string escapes then double every backslash.
        {R"(/a"b)", R"("/a\\"b")"},
        {"/a$HOME", R"("/a\\$HOME")"},
        {"/a`b`", R"("/a\\`b\\`")"},
        {R"(/a\b)", R"("/a\\\\b")"},
        {"/100%/x", R"("/100%%/x")"},
        {"/a\tb", R"("/a\tb")"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(LoginItem::execArgument(c.argument), c.exec) << c.argument;

    EXPECT_THROW(LoginItem::entry(std::string("/bad\xff/corvanel")), LoginItemError);
    EXPECT_THROW(LoginItem::entry(std::string("/bad\x01/corvanel")), LoginItemError);
}

// The entry written for a program in a folder whose name holds every character the quoting handles reads
// back, through GLib's own desktop-entry reader, as the same program and "--open"; and it is a valid entry.
TEST(LoginItem, ARunProgramInAStrangeFolderGetsBackItsOwnArguments) {
    test::QtTestApplication app;
    test::TemporaryFolder folder;
    // No "%": GLib looks the program up before it undoes the "%%" that stands for one, so no entry can
    // start such a program on GLib's desktops (the entry is still written as the format says).
    const fs::path programs = folder.path() / R"(My "Apps" $HOME \ `x`)";
    fs::create_directories(programs);
    const fs::path program = programs / "corvanel";
    const fs::path said = folder.path() / "arguments";
    std::ofstream(program) << "#!/bin/sh\nprintf '%s\\n' \"$0\" \"$@\" > '" << said.string() << "'\n";
    fs::permissions(program, fs::perms::owner_all);

    const LoginItem item(folder.path() / "autostart", program.string());
    item.registerItem();
    ASSERT_EQ(item.status(), LoginItem::Status::enabled);

    if (::access("/usr/bin/desktop-file-validate", X_OK) != 0)
        GTEST_SKIP() << "desktop-file-validate is not installed (scripts/bootstrap installs it)";
    const Ran validation = run("/usr/bin/desktop-file-validate '" + item.entryPath().string() + "'");
    EXPECT_EQ(validation.status, 0) << validation.output;
    EXPECT_EQ(validation.output, "");

    // GLib tells the session bus about what it launched: the test's own bus, not the user's.
    test::PrivateSessionBus bus;
    if (auto failure = bus.start())
        GTEST_SKIP() << *failure;
    ::setenv("DBUS_SESSION_BUS_ADDRESS", bus.address().c_str(), 1);
    ::unsetenv("DISPLAY");

    GDesktopAppInfo* info = g_desktop_app_info_new_from_filename(item.entryPath().c_str());
    ASSERT_NE(info, nullptr) << readAll(item.entryPath());
    GError* error = nullptr;
    const bool launched = g_app_info_launch(G_APP_INFO(info), nullptr, nullptr, &error);
    const std::string message = error ? error->message : "";
    g_clear_error(&error);
    g_object_unref(info);
    ASSERT_TRUE(launched) << message;

    // The program writes its arguments once it runs; a loaded machine may take a while to start it.
    ASSERT_TRUE(test::QtTestApplication::runUntil([&] { return readAll(said).ends_with("\n--open\n"); }));
    EXPECT_EQ(readAll(said), program.string() + "\n--open\n");
}
