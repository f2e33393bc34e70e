/*
 * Exercises the Dialog module from path splitting and message decoding up to dialogs opened on a
 * fake platform. The free-standing tests call the helper functions directly. The fixture tests
 * send a message through the router with call(), which leaves a dialog open; the test then plays
 * the user by invoking done on the latest recorded dialog and reads the page's answer from the
 * returned probe. File access granted by a choice is observed in the two scopes handed over at
 * registration, so done has to run before answers or grants are checked.
 */
#include <gtest/gtest.h>

#include "bridge/module_call.h"
#include "common/fs/fs_scope.h"
#include "modules/dialog/default_path.h"
#include "modules/dialog/dialog_message.h"
#include "modules/dialog/dialog_module.h"
#include "platform/gtk/filter_pattern.h"
#include "support/decode_error.h"
#include "support/fake_platform.h"
#include "support/temp_folder.h"

namespace wenk::modules::dialog {
namespace {

using platform::FileDialogMode;
using platform::MessageButtons;
using platform::MessageKind;
using testing::AnswerProbe;
using testing::FakePlatform;
using testing_support::TempFolder;
using Json = nlohmann::json;

// The caller says whether the path is a directory, so these made-up paths need not exist. A
// directory is kept whole as the start folder, trailing slash included; otherwise the last
// component becomes the proposed name and what precedes it the folder.
TEST(DialogDefaultPath, StartFolderAndProposedName) {
  // Separators next to the last component are dropped but inner ones stay: "/home//u//report.txt"
  // gives "/home//u" and "report.txt". The root keeps its slash, a bare name has no folder, and
  // ".." is never proposed as a name. An empty path yields neither part, even when flagged as a
  // directory.
  const struct {
    const char* path;
    bool is_directory;
    StartLocation start;
  } cases[] = {
      {"/home/u/docs", true, {"/home/u/docs", std::nullopt}},
      {"/home/u/docs/", true, {"/home/u/docs/", std::nullopt}},
      {"/home/u/report.txt", false, {"/home/u", "report.txt"}},
      {"/home/u/new-folder/", false, {"/home/u", "new-folder"}},
      {"/home//u//report.txt", false, {"/home//u", "report.txt"}},
      {"/report.txt", false, {"/", "report.txt"}},
      {"report.txt", false, {std::nullopt, "report.txt"}},
      {"sub/report.txt", false, {"sub", "report.txt"}},
      {"/home/u/..", false, {"/home/u", std::nullopt}},
      {"", false, {}},
      {"", true, {}},
  };
  for (const auto& c : cases) EXPECT_EQ(start_location(c.path, c.is_directory), c.start) << c.path;
}

// With one argument, start_location finds out for itself whether the path is a directory.
TEST(DialogDefaultPath, AsksTheFileSystemWhatThePathNames) {
  TempFolder folder;
  const auto file = folder.write("notes.txt", "x");
  const std::string root = folder.path().string();
  EXPECT_EQ(start_location(root), (StartLocation{root, std::nullopt}));
  EXPECT_EQ(start_location(file.string()), (StartLocation{root, "notes.txt"}));
  // A path that does not exist is treated like a file, which lets a save dialog propose a new
  // name.
  EXPECT_EQ(start_location(root + "/missing.txt"), (StartLocation{root, "missing.txt"}));
  // The link has to be followed to see that it leads to a folder, yet the result keeps the link's
  // own path, not its target.
  std::filesystem::create_symlink(folder.path(), folder / "link");
  EXPECT_EQ(start_location(root + "/link"), (StartLocation{root + "/link", std::nullopt})) << "a link to a folder";
}

std::string decode_error(const Json& message) { return testing_support::decode_error_of(decode_dialog_message, message); }

TEST(DialogMessage, DecodeTexts) {
  // In nested braces, a list made up only of pairs that begin with a string becomes a JSON object,
  // and other lists become arrays. The extra pair of braces around the filter therefore makes
  // filters an array holding one object.
  const Json filter_without_extensions = {{"cmd", "openDialog"}, {"options", {{"filters", {{{"name", "Text"}}}}}}};
  // Wrong type and wrong length are reported differently for buttonLabels: a string is an invalid
  // type, while a one-element array has the right type and gives "invalid length 1".
  const struct {
    Json message;
    std::string text;
  } cases[] = {
      {filter_without_extensions, "missing field `extensions`"},
      {{{"cmd", "openDialog"}}, "missing field `options`"},
      {{{"cmd", "openDialog"}, {"options", {{"multiple", "yes"}}}}, "invalid type: string \"yes\", expected a boolean"},
      {{{"cmd", "openDialog"}, {"options", {{"defaultPath", 5}}}}, "invalid type: integer `5`, expected path string"},
      {{{"cmd", "saveDialog"}, {"options", {{"filters", {{{"name", "A"}, {"extensions", "txt"}}}}}}},
       "invalid type: string \"txt\", expected a sequence"},
      {{{"cmd", "saveDialog"}, {"options", 1}}, "invalid type: integer `1`, expected struct SaveDialogOptions"},
      {{{"cmd", "messageDialog"}}, "missing field `message`"},
      {{{"cmd", "messageDialog"}, {"message", "m"}, {"type", 3}}, "invalid type: integer `3`, expected a string"},
      {{{"cmd", "askDialog"}, {"message", "m"}, {"buttonLabels", {"Yes"}}}, "invalid length 1, expected a tuple of size 2"},
      {{{"cmd", "confirmDialog"}, {"message", "m"}, {"buttonLabels", "Ok"}},
       "invalid type: string \"Ok\", expected a tuple of size 2"},
      {{{"cmd", "pickColor"}},
       "unknown variant `pickColor`, expected one of `openDialog`, `saveDialog`, `messageDialog`, `askDialog`, "
       "`confirmDialog`"},
  };
  for (const auto& c : cases) EXPECT_EQ(decode_error(c.message), c.text) << c.message.dump();
}

TEST(DialogMessage, OptionsTakeTheirDefaults) {
  // The options key must be there even when it is empty; leaving it out is a decode error.
  // std::get throws if the command decoded to another alternative, so it also checks the dialog
  // type.
  const auto open = std::get<OpenDialog>(decode_dialog_message({{"cmd", "openDialog"}, {"options", Json::object()}}));
  EXPECT_TRUE(open.options.filters.empty());
  EXPECT_FALSE(open.options.multiple || open.options.directory || open.options.recursive);
  EXPECT_FALSE(open.options.default_path || open.options.title);
  const auto alert = std::get<MessageDialog>(decode_dialog_message({{"cmd", "messageDialog"}, {"message", "hi"}}));
  EXPECT_EQ(alert.message, "hi");
  EXPECT_FALSE(alert.title || alert.type || alert.button_label || alert.button_labels);
}

// Case is ignored but the whole string must match: "WARNING" is a warning, while "errors" and "
// error" fall back to Info because nothing is trimmed or matched by prefix. An unknown type is no
// error, unlike a type that is not a string.
TEST(DialogMessage, KindFromTypeInAnyCase) {
  const struct {
    std::optional<std::string> type;
    MessageKind kind;
  } cases[] = {
      {std::nullopt, MessageKind::Info}, {"info", MessageKind::Info},       {"warning", MessageKind::Warning},
      {"WARNING", MessageKind::Warning}, {"Error", MessageKind::Error},     {"errors", MessageKind::Info},
      {"", MessageKind::Info},           {" error", MessageKind::Info},
  };
  for (const auto& c : cases) EXPECT_EQ(message_kind(c.type), c.kind) << c.type.value_or("<absent>");
}

// Each letter turns into a bracket set holding the letter as written, then its other case, so
// "Mp3" becomes "[Mm][pP]3"; digits and dots are copied. A lone "*" stays "*" instead of becoming
// "*.*", so names without a dot match too.
TEST(DialogFilterPattern, ExtensionsMatchInAnyCase) {
  EXPECT_EQ(platform::gtk::filter_pattern("txt"), "*.[tT][xX][tT]");
  EXPECT_EQ(platform::gtk::filter_pattern("Mp3"), "*.[Mm][pP]3");
  EXPECT_EQ(platform::gtk::filter_pattern("tar.gz"), "*.[tT][aA][rR].[gG][zZ]");
  EXPECT_EQ(platform::gtk::filter_pattern("*"), "*");
}

// Members are built in the order they are declared, so platform must stay above main, which refers
// to a window added to it.
class DialogModule : public ::testing::Test {
 protected:
  // The body runs once all members exist, so registration may use platform and scopes although
  // they are declared below router. The string is the title of message boxes that bring none of
  // their own.
  DialogModule() { register_dialog_module(router, {platform, scopes, "Wenk Product"}); }

  // Decodes a Dialog module call from the window `main` as the dispatcher does, runs its task
  // and then the user-interface work it queued: the dialog is then open (and unanswered).
  AnswerProbe call(const Json& message) {
    AnswerProbe probe;
    const bridge::CallContext caller{main.id(), "main", "quelm://localhost/"};
    // The first call only decodes and returns a task; the trailing parentheses run that task with
    // the probe's answer callback.
    bridge::decode_module_call(router, caller, {{"module", "Dialog"}, {"message", message}})(probe.answer);
    // Without this the dialog would still be waiting in the queue and file_dialog() or
    // message_box() would not find it.
    platform.drain();
    EXPECT_EQ(probe.script(), "<no answer>") << "answered before the user did";
    return probe;
  }
  // Both accessors return the most recently opened dialog and need at least one to exist. Fetch it
  // again after each call(), because an earlier result does not move on to the new dialog.
  testing::FakeDialogs::Files& file_dialog() { return platform.dialog_boxes.files.back(); }
  testing::FakeDialogs::Message& message_box() { return platform.dialog_boxes.messages.back(); }

  bridge::Router router;
  FakePlatform platform;
  testing::FakeWindow& main = platform.add_window("main");
  FileScopes scopes;
  TempFolder folder;
};

// The directory and multiple flags combine into four modes. Only the first case has a default path
// and a title, which the checks after the loop depend on.
TEST_F(DialogModule, OpenSetsUpTheDialogFromTheOptions) {
  const auto file = folder.write("start/picked.txt", "x");
  const struct {
    Json options;
    FileDialogMode mode;
  } modes[] = {
      {{{"defaultPath", file.string()}, {"title", "Pick"}}, FileDialogMode::OpenFile},
      {{{"multiple", true}}, FileDialogMode::OpenFiles},
      {{{"directory", true}}, FileDialogMode::OpenFolder},
      {{{"directory", true}, {"multiple", true}}, FileDialogMode::OpenFolders},
  };
  for (const auto& m : modes) {
    Json options = m.options;
    // The extensions value stays an array of two strings, because its elements are not themselves
    // pairs.
    options["filters"] = {{{"name", "Text"}, {"extensions", {"txt", "md"}}}, {{"name", "All"}, {"extensions", {"*"}}}};
    call({{"cmd", "openDialog"}, {"options", options}});
    EXPECT_EQ(file_dialog().dialog.mode, m.mode) << m.options.dump();
    EXPECT_EQ(file_dialog().parent, main.id());
    // Asserted, not just expected, since the lines below index into the list.
    ASSERT_EQ(file_dialog().dialog.filters.size(), 2u);
    EXPECT_EQ(file_dialog().dialog.filters[0].name, "Text");
    EXPECT_EQ(file_dialog().dialog.filters[0].extensions, (std::vector<std::string>{"txt", "md"}));
    EXPECT_EQ(file_dialog().dialog.filters[1].name, "All");
  }
  // The front entry comes from the first round of the loop. Its path names an existing file, so it
  // is split into the folder "start" and the name "picked.txt".
  const auto& first = platform.dialog_boxes.files.front().dialog;
  EXPECT_EQ(first.title, std::optional<std::string>("Pick"));
  EXPECT_EQ(first.folder, std::optional<std::string>((folder / "start").string()));
  EXPECT_EQ(first.file_name, std::optional<std::string>("picked.txt"));
  // The latest dialog comes from the last round, which gave neither title nor path, so nothing may
  // have leaked over from the first.
  EXPECT_FALSE(file_dialog().dialog.title || file_dialog().dialog.folder || file_dialog().dialog.file_name);
}

TEST_F(DialogModule, ADefaultPathIsLookedAtOffTheUserInterfaceThread) {
  // The default path is the page's: finding out whether it is a folder may block on its file
  // system, so a dialog that has one is set up on a worker and only shown on the UI thread.
  const bridge::CallContext caller{main.id(), "main", "quelm://localhost/"};
  // The presence of a default path alone decides where the task runs, whatever the path turns out
  // to name.
  const struct {
    Json message;
    bridge::RunsOn where;
  } cases[] = {
      {{{"cmd", "openDialog"}, {"options", {{"defaultPath", folder.path().string()}}}}, bridge::RunsOn::worker},
      {{{"cmd", "saveDialog"}, {"options", {{"defaultPath", "/x/y.txt"}}}}, bridge::RunsOn::worker},
      {{{"cmd", "openDialog"}, {"options", Json::object()}}, bridge::RunsOn::ui_thread},
      {{{"cmd", "saveDialog"}, {"options", Json::object()}}, bridge::RunsOn::ui_thread},
  };
  // These tasks are decoded and questioned but not run, so no dialog opens in this loop.
  for (const auto& c : cases) {
    const auto task = bridge::decode_module_call(router, caller, {{"module", "Dialog"}, {"message", c.message}});
    EXPECT_EQ(task.runs_on(), c.where) << c.message.dump();
  }
  // From the worker, the dialog opens once the UI thread runs what it was handed.
  const std::size_t before = platform.dialog_boxes.files.size();
  AnswerProbe probe;
  // This time the task is run directly, without call(), so that the moment before the queue is
  // drained can be checked.
  bridge::decode_module_call(router, caller,
                             {{"module", "Dialog"},
                              {"message", {{"cmd", "openDialog"}, {"options", {{"defaultPath", folder.path().string()}}}}}})(
      probe.answer);
  EXPECT_EQ(platform.dialog_boxes.files.size(), before) << "shown from the worker";
  platform.drain();
  ASSERT_EQ(platform.dialog_boxes.files.size(), before + 1);
  EXPECT_EQ(file_dialog().dialog.folder, std::optional<std::string>(folder.path().string()));
}

// The sibling file shares the folder with both picks, so it shows that a grant covers the chosen
// file and not its surroundings.
TEST_F(DialogModule, PickedFilesAreAnsweredAndGrantedInBothScopes) {
  const auto one = folder.write("one.txt", "1");
  const auto two = folder.write("two.txt", "2");
  const auto sibling = folder.write("sibling.txt", "s");

  auto single = call({{"cmd", "openDialog"}, {"options", Json::object()}});
  // The platform reports a list even for a single choice; it is the module that turns it into a
  // plain string for the page.
  file_dialog().done(std::vector<std::string>{one.string()});
  EXPECT_EQ(single.script(), AnswerProbe::ok(one.string()));

  auto many = call({{"cmd", "openDialog"}, {"options", {{"multiple", true}}}});
  file_dialog().done(std::vector<std::string>{two.string()});
  EXPECT_EQ(many.script(), AnswerProbe::ok(Json::array({two.string()}))) << "a multiple choice is always a list";

  for (const auto& granted : {one, two}) {
    EXPECT_TRUE(scopes.fs.is_allowed(granted)) << granted;
    EXPECT_TRUE(scopes.asset.is_allowed(granted)) << granted;
  }
  EXPECT_FALSE(scopes.fs.is_allowed(sibling));
  EXPECT_FALSE(scopes.asset.is_allowed(sibling));
}

// Choosing a folder grants its direct files, so a.txt is allowed and sub/b.txt is not. With
// recursive set, the grant reaches deep/sub/c.txt as well.
TEST_F(DialogModule, PickedFoldersAreGrantedOneLevelOrRecursively) {
  const auto shallow = folder / "shallow";
  const auto deep = folder / "deep";
  folder.write("shallow/a.txt", "a");
  folder.write("shallow/sub/b.txt", "b");
  folder.write("deep/sub/c.txt", "c");

  auto flat = call({{"cmd", "openDialog"}, {"options", {{"directory", true}, {"multiple", true}}}});
  file_dialog().done(std::vector<std::string>{shallow.string()});
  auto tree = call({{"cmd", "openDialog"}, {"options", {{"directory", true}, {"recursive", true}}}});
  file_dialog().done(std::vector<std::string>{deep.string()});
  EXPECT_EQ(flat.script(), AnswerProbe::ok(Json::array({shallow.string()})));
  EXPECT_EQ(tree.script(), AnswerProbe::ok(deep.string()));

  for (const FsScope* scope : {&scopes.fs, &scopes.asset}) {
    EXPECT_TRUE(scope->is_allowed(shallow / "a.txt"));
    EXPECT_FALSE(scope->is_allowed(shallow / "sub/b.txt"));
    EXPECT_TRUE(scope->is_allowed(deep / "sub/c.txt"));
  }
}

// No value means the user dismissed the dialog, and the page gets null. The default path came from
// the page, so merely proposing it must not open access to the file or its folder.
TEST_F(DialogModule, CancelAnswersNullAndGrantsNothing) {
  const auto file = folder.write("kept-out.txt", "x");
  auto open = call({{"cmd", "openDialog"}, {"options", {{"defaultPath", file.string()}}}});
  file_dialog().done(std::nullopt);
  auto save = call({{"cmd", "saveDialog"}, {"options", {{"defaultPath", file.string()}}}});
  file_dialog().done(std::nullopt);
  EXPECT_EQ(open.script(), AnswerProbe::ok(nullptr));
  EXPECT_EQ(save.script(), AnswerProbe::ok(nullptr));
  EXPECT_FALSE(scopes.fs.is_allowed(file));
  EXPECT_FALSE(scopes.fs.is_allowed(folder.path()));
}

TEST_F(DialogModule, SaveProposesTheNameAndGrantsTheChosenPath) {
  // The proposed file does not exist, so its path splits into the folder and the name "draft.md".
  auto save = call({{"cmd", "saveDialog"},
                    {"options", {{"defaultPath", (folder / "draft.md").string()}, {"title", "Save as"}}}});
  EXPECT_EQ(file_dialog().dialog.mode, FileDialogMode::Save);
  EXPECT_EQ(file_dialog().dialog.folder, std::optional<std::string>(folder.path().string()));
  EXPECT_EQ(file_dialog().dialog.file_name, std::optional<std::string>("draft.md"));
  const auto chosen = folder / "final.md";  // does not exist yet
  file_dialog().done(std::vector<std::string>{chosen.string()});
  EXPECT_EQ(save.script(), AnswerProbe::ok(chosen.string()));
  EXPECT_TRUE(scopes.fs.is_allowed(chosen));
  EXPECT_TRUE(scopes.asset.is_allowed(chosen));
  // The grant follows what the user chose, not what the page proposed.
  EXPECT_FALSE(scopes.fs.is_allowed(folder / "draft.md"));
}

TEST_F(DialogModule, APickThePageCouldNotBeGivenIsRefusedUngranted) {
  auto open = call({{"cmd", "openDialog"}, {"options", Json::object()}});
  // The byte 0xff cannot occur in UTF-8, so this path has no JSON string form. The hex escape ends
  // at the dot; a hex digit right after it would be read as part of the escape.
  const std::string bad = (folder / "bad\xff.txt").string();
  file_dialog().done(std::vector<std::string>{bad});
  EXPECT_EQ(open.script(), AnswerProbe::failed("path contains invalid UTF-8 characters"));
  // A failed answer must leave no grant behind, or the page would hold access to a file it was
  // told it did not get.
  EXPECT_FALSE(scopes.fs.is_allowed(bad));
}

TEST_F(DialogModule, MessageBoxesTitleIconAndButtons) {
  // A missing title becomes the product name, while an empty title is kept as given. The single
  // buttonLabel and the pair in buttonLabels both end up in the same labels list, which stays
  // empty when the message names none.
  const struct {
    Json message;
    platform::MessageBox box;
  } cases[] = {
      {{{"cmd", "messageDialog"}, {"message", "hello"}}, {"Wenk Product", "hello", MessageKind::Info, MessageButtons::Ok, {}}},
      {{{"cmd", "messageDialog"}, {"message", "m"}, {"title", "T"}, {"type", "Warning"}, {"buttonLabel", "Got it"}},
       {"T", "m", MessageKind::Warning, MessageButtons::Ok, {"Got it"}}},
      {{{"cmd", "askDialog"}, {"message", "m"}, {"type", "error"}},
       {"Wenk Product", "m", MessageKind::Error, MessageButtons::YesNo, {}}},
      {{{"cmd", "askDialog"}, {"message", "m"}, {"buttonLabels", {"Yes", "No"}}},
       {"Wenk Product", "m", MessageKind::Info, MessageButtons::YesNo, {"Yes", "No"}}},
      {{{"cmd", "confirmDialog"}, {"message", "m"}, {"title", ""}},
       {"", "m", MessageKind::Info, MessageButtons::OkCancel, {}}},
      {{{"cmd", "confirmDialog"}, {"message", "m"}, {"buttonLabels", {"Delete", "Keep"}}},
       {"Wenk Product", "m", MessageKind::Info, MessageButtons::OkCancel, {"Delete", "Keep"}}},
  };
  for (const auto& c : cases) {
    call(c.message);
    // Bound afresh in each round, since it must refer to the box that the call above just opened.
    const auto& box = message_box().box;
    EXPECT_EQ(message_box().parent, main.id());
    EXPECT_EQ(box.title, c.box.title) << c.message.dump();
    EXPECT_EQ(box.message, c.box.message) << c.message.dump();
    EXPECT_EQ(box.kind, c.box.kind) << c.message.dump();
    EXPECT_EQ(box.buttons, c.box.buttons) << c.message.dump();
    EXPECT_EQ(box.labels, c.box.labels) << c.message.dump();
  }
}

// The answer is true only for the accepting button. Both answers are read at the end, which also
// shows that the second box does not disturb the first probe.
TEST_F(DialogModule, MessageBoxesAnswerWhetherTheAcceptingButtonWasChosen) {
  auto yes = call({{"cmd", "askDialog"}, {"message", "m"}, {"buttonLabels", {"Yes", "No"}}});
  message_box().done(true);
  auto closed = call({{"cmd", "confirmDialog"}, {"message", "m"}});
  message_box().done(false);
  EXPECT_EQ(yes.script(), AnswerProbe::ok(true));
  EXPECT_EQ(closed.script(), AnswerProbe::ok(false));
}

}  // namespace
}  // namespace wenk::modules::dialog
