#include "Corvanel/Live/PromptPanel.h"
#include "Corvanel/Prompts/MeetingPromptDesktop.h"
#include "Corvanel/Session/QtMainQueue.h"
#include "Corvanel/Tests/PrivateDesktop.h"
#include "Corvanel/Tests/QtTestApplication.h"
#include "CorvanelCore/Tests/TemporaryFolder.h"
#include "CorvanelKit/Tests/Capture/LogLines.h"
#include "Platform/Desktop/X11Requests.h"

#include <QGuiApplication>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QRegion>

#include <gtest/gtest.h>
#include <xcb/xcb.h>

#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>

#include <sys/wait.h>

namespace corvanel {
namespace {

using namespace std::chrono_literals;

std::string output(const std::string& command) {
    std::string text;
    if (FILE* pipe = ::popen(command.c_str(), "r")) {
        char buffer[512];
        while (std::size_t got = std::fread(buffer, 1, sizeof buffer, pipe))
            text.append(buffer, got);
        ::pclose(pipe);
    }
    return text;
}

// A window of another program, as far as the prompt can tell: made on a connection of the test's own
// (one for all, so that no two windows share an id), with no process id, staying above ordinary windows.
class OtherWindow {
public:
    OtherWindow(xcb_connection_t* connection, int x, int y, int width, int height, std::optional<double> opacity = {})
        : connection_(connection) {
        xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(connection_)).data;
        window_ = xcb_generate_id(connection_);
        const std::uint32_t values[] = {screen->white_pixel};
        xcb_create_window(connection_, XCB_COPY_FROM_PARENT, window_, screen->root, static_cast<std::int16_t>(x),
                          static_cast<std::int16_t>(y), static_cast<std::uint16_t>(width),
                          static_cast<std::uint16_t>(height), 0, XCB_WINDOW_CLASS_INPUT_OUTPUT, screen->root_visual,
                          XCB_CW_BACK_PIXEL, values);
        const char wmClass[] = "bar\0Meeting Bar";
        xcb_change_property(connection_, XCB_PROP_MODE_REPLACE, window_, XCB_ATOM_WM_CLASS, XCB_ATOM_STRING, 8,
                            sizeof wmClass, wmClass);
        const xcb_atom_t above = platform::x11::atom(connection_, "_NET_WM_STATE_ABOVE");
        xcb_change_property(connection_, XCB_PROP_MODE_REPLACE, window_,
                            platform::x11::atom(connection_, "_NET_WM_STATE"), XCB_ATOM_ATOM, 32, 1, &above);
        // Undecorated, as a bar is.
        const xcb_atom_t motif = platform::x11::atom(connection_, "_MOTIF_WM_HINTS");
        const std::uint32_t decorations[5] = {2, 0, 0, 0, 0};
        xcb_change_property(connection_, XCB_PROP_MODE_REPLACE, window_, motif, motif, 32, 5, decorations);
        if (opacity) {
            const auto alpha = static_cast<std::uint32_t>(*opacity * 0xFFFFFFFFu);
            xcb_change_property(connection_, XCB_PROP_MODE_REPLACE, window_,
                                platform::x11::atom(connection_, "_NET_WM_WINDOW_OPACITY"), XCB_ATOM_CARDINAL, 32, 1,
                                &alpha);
        }
        // Where it asks to be, not where the window manager would put a new window.
        const std::uint32_t hints[18] = {1u | 2u | 4u | 8u, static_cast<std::uint32_t>(x), static_cast<std::uint32_t>(y),
                                         static_cast<std::uint32_t>(width), static_cast<std::uint32_t>(height)};
        xcb_change_property(connection_, XCB_PROP_MODE_REPLACE, window_, XCB_ATOM_WM_NORMAL_HINTS,
                            XCB_ATOM_WM_SIZE_HINTS, 32, 18, hints);
        xcb_map_window(connection_, window_);
        xcb_flush(connection_);
    }
    ~OtherWindow() {
        xcb_destroy_window(connection_, window_);
        xcb_flush(connection_);
    }

private:
    xcb_connection_t* connection_ = nullptr;
    xcb_window_t window_ = 0;
};

class MeetingPromptUnderOpenbox : public ::testing::Test {
protected:
    void SetUp() override {
        if (::access("/usr/bin/openbox", X_OK) != 0 || ::access("/usr/bin/xdotool", X_OK) != 0 ||
            ::access("/usr/bin/xprop", X_OK) != 0)
            GTEST_SKIP() << "openbox, xdotool or xprop is not installed (scripts/bootstrap installs them)";
        if (auto failure = display.start("1280x800x24"))
            GTEST_SKIP() << *failure;
        // openbox's own words go to a file, so that a set-up that fails says why; one that ended on its
        // own is started again, once.
        const auto openboxLog = home.path() / "openbox.log";
        auto startWindowManager = [&] {
            windowManager = test::spawnChild(
                {"/bin/sh", "-c", "exec /usr/bin/openbox --sm-disable 2>>\"$HOME/openbox.log\""},
                {"DISPLAY=" + display.display(), "HOME=" + home.path().string(), "PATH=/usr/bin:/bin"}, std::nullopt);
        };
        startWindowManager();
        std::string ended;
        const bool managed = test::waitUntilReady([&] {
            int status = 0;
            if (windowManager > 0 && ::waitpid(windowManager, &status, WNOHANG) == windowManager) {
                windowManager = -1;
                ended += " openbox ended with status " + std::to_string(status) + ";";
                if (ended.size() < 80)
                    startWindowManager();
            }
            return x("/usr/bin/xprop -root _NET_SUPPORTING_WM_CHECK").find("window id") != std::string::npos;
        });
        if (!managed) {
            std::ifstream said(openboxLog);
            ASSERT_TRUE(managed) << "openbox did not manage " << display.display() << ":" << ended << " it said: "
                                 << std::string(std::istreambuf_iterator<char>(said), {});
        }
        ASSERT_EQ(QCoreApplication::instance(), nullptr);
        qputenv("DISPLAY", QByteArray::fromStdString(display.display()));
        qputenv("QT_QPA_PLATFORM", "xcb");
        qputenv("QT_QUICK_BACKEND", "software");
        application = std::make_unique<QGuiApplication>(argc, argv);
        other = xcb_connect(display.display().c_str(), nullptr);
        engine = std::make_unique<QQmlEngine>();
        queue = std::make_unique<QtMainQueue>();
        MeetingPromptDesktop::Context context;
        context.engine = engine.get();
        context.mainQueue = queue.get();
        window = MeetingPromptDesktop::window(context, false, [](bool) {});
        window->model().accept = [this] { ++accepts; };
    }
    void TearDown() override {
        window.reset();
        engine.reset();
        if (application) {
            QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
            QCoreApplication::processEvents();
        }
        queue.reset();
        application.reset();
        qunsetenv("QT_QPA_PLATFORM");
        qunsetenv("QT_QUICK_BACKEND");
        qunsetenv("DISPLAY");
        if (other)
            xcb_disconnect(other);
        if (windowManager > 0)
            test::stopChild(windowManager);
    }

    std::string x(const std::string& command) const {
        return output("DISPLAY=" + display.display() + " " + command + " 2>/dev/null");
    }
    std::string clientsText() {
        std::string text;
        auto* x11 = qGuiApp->nativeInterface<QNativeInterface::QX11Application>();
        if (auto clients = platform::X11ClientStacking::clients(x11->connection()))
            for (const auto& c : *clients)
                text += " [" + std::to_string(c.window) + " " + std::to_string(c.x) + "," + std::to_string(c.y) + " " +
                        std::to_string(c.width) + "x" + std::to_string(c.height) + " above " +
                        std::to_string(c.staysAbove) + " " + c.className + "]";
        else
            text = " no list";
        return text;
    }
    PromptPanel& panel() { return dynamic_cast<PromptPanel&>(window->panel()); }
    int top() { return panel().window()->geometry().y(); }
    bool logged(const std::string& line) {
        const auto lines = log.starting("prompts: ");
        return std::find(lines.begin(), lines.end(), line) != lines.end();
    }

    test::LogLines log;
    test::TemporaryFolder home;
    test::VirtualDisplay display;
    pid_t windowManager = -1;
    int argc = 1;
    char name[16] = "corvanel-tests";
    char* argv[2] = {name, nullptr};
    std::unique_ptr<QGuiApplication> application;
    std::unique_ptr<QQmlEngine> engine;
    std::unique_ptr<QtMainQueue> queue;
    std::unique_ptr<MeetingPromptWindow> window;
    int accepts = 0;
    xcb_connection_t* other = nullptr;
};

TEST_F(MeetingPromptUnderOpenbox, ThePromptHangsBelowABarAboveItAndTakesNoFocus) {
    MeetingPrompter::Prompt prompt;
    prompt.kind = MeetingPrompter::Prompt::Kind::start;
    prompt.headline = "Zoom call";
    prompt.detail = "Just started in Zoom. Record it?";
    window->show(prompt, std::nullopt, std::nullopt, std::nullopt, "Zoom call. Just started in Zoom. Record it?");
    ASSERT_TRUE(test::QtTestApplication::runUntil([&] {
        return window->model().stage() == MeetingPromptModel::Stage::answers && panel().window()->isExposed();
    }));
    // At home: centred, its top 4 points under the top of the screen.
    const QRect home = panel().window()->geometry();
    EXPECT_EQ(home.x(), (1280 - 372) / 2);
    EXPECT_EQ(home.y(), 4);

    {
        // Neither half the screen high nor nearly transparent windows count.
        OtherWindow tall(other, 300, 0, 700, 400);
        OtherWindow faint(other, 300, 0, 700, 30, 0.05);
        test::QtTestApplication::runUntil([] { return false; }, 2500ms);
        EXPECT_EQ(top(), 4);
        EXPECT_FALSE(window->coveredBy());
    }
    {
        // A bar 30 high across the top: the card hangs 8 under it.
        OtherWindow bar(other, 300, 0, 700, 30);
        EXPECT_TRUE(test::QtTestApplication::runUntil([&] { return top() == 30 + 8 - 16; }, 5s)) << top() << clientsText();
        EXPECT_TRUE(logged("prompts: Meeting Bar has a window over the prompt's place; it hangs below it"));
    }
    EXPECT_TRUE(test::QtTestApplication::runUntil([&] { return top() == 4; })) << top();
    EXPECT_TRUE(logged("prompts: nothing over the prompt's place any more"));

    // The focus stays where it was, also through a click, which acts at once.
    const std::string panelID = std::to_string(panel().window()->winId());
    auto* accept = panel().view()->findChild<QQuickItem*>(QStringLiteral("accept"));
    ASSERT_NE(accept, nullptr);
    const QPointF centre = accept->mapToScene(QPointF(accept->width() / 2, accept->height() / 2));
    const QPoint global = panel().window()->mapToGlobal(centre.toPoint());
    x("/usr/bin/xdotool mousemove " + std::to_string(global.x()) + " " + std::to_string(global.y()) + " click 1");
    EXPECT_TRUE(test::QtTestApplication::runUntil([&] { return accepts == 1; }));
    EXPECT_NE(x("/usr/bin/xdotool getactivewindow"), panelID + "\n");
    EXPECT_EQ(accepts, 1);
}

// The screen's pixel at a point, as the X server shows it (0xRRGGBB).
std::uint32_t screenPixel(xcb_connection_t* connection, int x, int y) {
    xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(connection)).data;
    xcb_get_image_reply_t* reply = xcb_get_image_reply(
        connection,
        xcb_get_image(connection, XCB_IMAGE_FORMAT_Z_PIXMAP, screen->root, static_cast<std::int16_t>(x),
                      static_cast<std::int16_t>(y), 1, 1, 0xFFFFFFFFu),
        nullptr);
    if (!reply)
        return 0xFFFFFFFFu;
    std::uint32_t pixel = 0;
    if (xcb_get_image_data_length(reply) >= 4)
        std::memcpy(&pixel, xcb_get_image_data(reply), 4);
    std::free(reply);
    return pixel & 0xFFFFFFu;
}

TEST_F(MeetingPromptUnderOpenbox, WithoutACompositingManagerThePanelDrawsItsOwnOpaqueShape) {
    // A white window under the prompt's place shows through wherever the panel draws nothing.
    OtherWindow under(other, 200, 0, 900, 400);
    MeetingPrompter::Prompt prompt;
    prompt.kind = MeetingPrompter::Prompt::Kind::start;
    prompt.headline = "Zoom call";
    prompt.detail = "Just started in Zoom. Record it?";
    window->show(prompt, std::nullopt, std::nullopt, std::nullopt, "Zoom call. Just started in Zoom. Record it?");
    auto* accept = panel().view()->findChild<QQuickItem*>(QStringLiteral("accept"));
    ASSERT_NE(accept, nullptr);
    ASSERT_TRUE(test::QtTestApplication::runUntil([&] {
        return window->model().stage() == MeetingPromptModel::Stage::answers && panel().window()->isExposed() &&
               accept->width() > 0;
    }));
    // openbox composites nothing: the panel is cut to the card and its answers, filled opaque.
    EXPECT_FALSE(panel().composited());
    EXPECT_TRUE(logged("prompts: no compositing manager runs; the panel is drawn opaque"));
    const QRegion mask = panel().window()->mask();
    EXPECT_FALSE(mask.contains(QPoint(4, 4)));
    const QPointF answer = accept->mapToScene(QPointF(accept->width() / 2, accept->height() / 2));
    EXPECT_TRUE(mask.contains(answer.toPoint()));
    auto* card = panel().view()->findChild<QQuickItem*>(QStringLiteral("card"));
    ASSERT_NE(card, nullptr);
    const QPointF inCard = card->mapToScene(QPointF(card->width() / 2, card->height() / 2));
    EXPECT_TRUE(mask.contains(inCard.toPoint()));
    EXPECT_EQ(panel().window()->color().alpha(), 255);
    // On screen: the margin shows the window under it, not a black box.
    const QPoint corner = panel().window()->mapToGlobal(QPoint(4, 4));
    EXPECT_TRUE(test::QtTestApplication::runUntil([&] { return screenPixel(other, corner.x(), corner.y()) == 0xFFFFFFu; }))
        << std::hex << screenPixel(other, corner.x(), corner.y());

    // A compositing manager comes: the next showing is translucent and whole again.
    xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(other)).data;
    const xcb_window_t manager = xcb_generate_id(other);
    xcb_create_window(other, XCB_COPY_FROM_PARENT, manager, screen->root, -1, -1, 1, 1, 0, XCB_WINDOW_CLASS_INPUT_ONLY,
                      screen->root_visual, 0, nullptr);
    xcb_set_selection_owner(other, manager, platform::x11::atom(other, "_NET_WM_CM_S0"), XCB_CURRENT_TIME);
    xcb_flush(other);
    window->hide();
    window->show(prompt, std::nullopt, std::nullopt, std::nullopt, "Zoom call. Just started in Zoom. Record it?");
    EXPECT_TRUE(test::QtTestApplication::runUntil([&] { return panel().composited(); }));
    EXPECT_TRUE(panel().window()->mask().isEmpty());
    EXPECT_EQ(panel().window()->color().alpha(), 0);
    xcb_destroy_window(other, manager);
    xcb_flush(other);
}

} // namespace
} // namespace corvanel
