#include "Corvanel/App/StoreLibraryImport.h"
#include "Corvanel/Sidebar/SidebarModel.h"
#include "Corvanel/Tests/QtTestApplication.h"
#include "Corvanel/Tests/Session/ControllerHarness.h"

namespace corvanel {
namespace {

namespace fs = std::filesystem;
using Preview = LibraryImportService::Preview;
using Result = LibraryImportService::Result;

// The controller over the application's own import binding, on a real temporary library, with a second
// library beside it to bring in.
class StoreLibraryImportTest : public test::ControllerHarness {
protected:
    StoreLibraryImportTest() {
        services.libraryImport = std::make_shared<StoreLibraryImport>(store);
        makeController();
    }
    // A meeting written by a store of the second library, as another computer's copy would hold it.
    Meeting otherMeeting(double createdAt, const std::string& title) {
        Meeting meeting;
        meeting.id = UUID::random();
        meeting.title = title;
        meeting.createdAt = Date{createdAt};
        meeting.duration = 600;
        meeting.localeIdentifier = "en_US";
        meeting.state = Meeting::State::transcribed;
        other.create(meeting);
        return meeting;
    }
    int dayListRow(SidebarModel& sidebar, const Meeting& meeting) {
        return sidebar.dayList()->rowOf(QString::fromStdString(meeting.id.uuidString()));
    }

    test::QtTestApplication application;
    fs::path otherFolder = folder.path() / "Other";
    MeetingStore other{otherFolder / "Corvanel" / "Library"};
};

TEST_F(StoreLibraryImportTest, APreviewAndAnImportOfASecondLibraryReachTheDayList) {
    const Meeting kept = makeMeeting(800'000'000, Meeting::State::transcribed, "Kept here");
    const Meeting first = otherMeeting(800'100'000, "Planning");
    const Meeting second = otherMeeting(800'200'000, "Review");
    // A meeting both libraries hold is counted, never copied.
    fs::copy(store.directory(kept.id), other.directory(kept.id), fs::copy_options::recursive);
    run([&] { return controller->reloadLibrary(); });
    SidebarModel sidebar(*controller);
    ASSERT_LT(dayListRow(sidebar, first), 0);

    // The folder the user chose holds "Corvanel/Library"; the review finds it and keeps the trees it saw.
    auto reviewed = answer<Preview>([&] { return controller->previewLibraryImport(otherFolder); });
    ASSERT_TRUE(std::holds_alternative<Preview>(reviewed)) << std::get<std::string>(reviewed);
    const Preview preview = std::get<Preview>(reviewed);
    EXPECT_EQ(preview.accessDirectory, otherFolder);
    EXPECT_EQ(preview.sourceDirectory, other.rootDirectory());
    ASSERT_EQ(preview.importableMeetingCount(), 2);
    EXPECT_EQ(preview.meetingsToImport[0].id, second.id); // newest first
    EXPECT_EQ(preview.existingMeetingCount, 1);
    EXPECT_EQ(preview.expectedTreesByMeeting.size(), 2u);

    std::vector<SessionController::ImportProgress> seen;
    QObject::connect(controller.get(), &SessionController::libraryImportProgressChanged, [&] {
        if (controller->libraryImportProgress())
            seen.push_back(*controller->libraryImportProgress());
    });
    auto imported = answer<Result>([&] { return controller->importLibrary(preview); });
    ASSERT_TRUE(std::holds_alternative<Result>(imported)) << std::get<std::string>(imported);
    EXPECT_EQ(std::get<Result>(imported), (Result{2, 1, 0}));
    ASSERT_FALSE(seen.empty());
    EXPECT_EQ(seen.back(), (SessionController::ImportProgress{2, 2}));
    EXPECT_FALSE(controller->isImportingLibrary());

    // The library is read again: both meetings are listed under their days, as the store reads them.
    EXPECT_GE(dayListRow(sidebar, first), 0);
    EXPECT_GE(dayListRow(sidebar, second), 0);
    EXPECT_GE(dayListRow(sidebar, kept), 0);
    EXPECT_EQ(store.meeting(first.id).title, "Planning");
    EXPECT_FALSE(fs::exists(store.rootDirectory() / LibraryImport::stagingName));
    // The source is left as it was.
    EXPECT_TRUE(fs::exists(other.directory(first.id) / "meeting.json"));

    // The same folder again has nothing new: the store's own error reaches the caller.
    auto again = answer<Preview>([&] { return controller->previewLibraryImport(otherFolder); });
    ASSERT_TRUE(std::holds_alternative<Preview>(again));
    EXPECT_EQ(std::get<Preview>(again).importableMeetingCount(), 0);
    auto nothing = answer<Result>([&] { return controller->importLibrary(std::get<Preview>(again)); });
    ASSERT_TRUE(std::holds_alternative<std::string>(nothing));
    EXPECT_EQ(std::get<std::string>(nothing), "No new meetings can be imported. 3 already exist in this Library.");
}

TEST_F(StoreLibraryImportTest, TheLaunchTidiesTheStagingFolderOfACutShortImport) {
    const Meeting kept = makeMeeting(800'000'000);
    const fs::path staging = store.rootDirectory() / LibraryImport::stagingName;
    fs::create_directories(staging / (UUID::random().uuidString() + ".meeting") / "audio");
    controller.reset();
    services.startsLaunchWork = true;
    makeController();
    ASSERT_TRUE(drainUntil([&] { return controller->finishLaunchTask().isDone(); }));
    EXPECT_FALSE(fs::exists(staging));
    EXPECT_TRUE(fs::exists(store.directory(kept.id) / "meeting.json"));
    EXPECT_FALSE(controller->errorMessage()) << *controller->errorMessage();
}

} // namespace
} // namespace corvanel
