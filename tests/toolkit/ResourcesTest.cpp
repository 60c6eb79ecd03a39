// The resource templates: numbers, texts, states and the page templates' agreement with the flag tables.
#include <cstdlib>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "core/DriverCatalogue.h"
#include "core/TraceFlagTables.h"
#include "resources/Resources.h"

namespace {

using res::ControlKind;
using res::ControlTemplate;

// Gathers the control numbers in template order and leaves out kIdStatic, so that number may
// repeat within a dialog. Other repeats are kept: the uniqueness test counts them, and the
// tab-order test compares the sequence as it stands.
std::vector<int> Numbered(const res::DialogTemplate& dialog) {
    std::vector<int> ids;
    for (const auto& control : dialog.controls) {
        if (control.id != res::kIdStatic)
            ids.push_back(control.id);
    }
    return ids;
}

// Returns the first control with this number. A missing number throws, which fails the running
// test instead of handing back a null to dereference. The reference points into the dialog's own
// list, so the dialog must outlive it.
const ControlTemplate& ControlOf(const res::DialogTemplate& dialog, int id) {
    for (const auto& control : dialog.controls) {
        if (control.id == id)
            return control;
    }
    throw std::runtime_error("no control " + std::to_string(id));
}

TEST(Resources, EveryDialogExistsWithUniqueControlNumbers) {
    const std::set<int> expected{100, 108, 109, 158, 174, 175, 177, 179};
    std::set<int> found;
    for (const auto& dialog : res::AllDialogs()) {
        SCOPED_TRACE(dialog.id);
        found.insert(dialog.id);
        // Compares addresses, not contents: the lookup must give back the very element of
        // AllDialogs. Two dialogs sharing a number would fail here, since one lookup cannot match
        // both addresses.
        EXPECT_EQ(res::FindDialog(dialog.id), &dialog);
        const std::vector<int> ids = Numbered(dialog);
        // The set drops repeats, so numbers 1, 2, 2 would give a size of 2 against 3.
        EXPECT_EQ(std::set<int>(ids.begin(), ids.end()).size(), ids.size());
    }
    // Comparing whole sets catches a dialog added without being listed above as well as one that
    // is gone.
    EXPECT_EQ(found, expected);
    EXPECT_EQ(res::FindDialog(101), nullptr);
}

TEST(Resources, PageTemplatesCarryExactlyTheFlagTableBoxes) {
    for (const auto& driver : core::Drivers()) {
        SCOPED_TRACE(driver.displayName);
        const res::DialogTemplate* page = res::FindDialog(driver.pageDialogId);
        ASSERT_NE(page, nullptr);
        EXPECT_EQ(page->caption, driver.displayName);
        EXPECT_TRUE(page->child);
        EXPECT_EQ(page->cx, 475);
        EXPECT_EQ(page->cy, 261);

        std::vector<const ControlTemplate*> boxes;
        for (const auto& control : page->controls) {
            if (control.kind == ControlKind::CheckBox)
                boxes.push_back(&control);
        }
        // Fatal on a mismatch, because the loop below uses one index for both lists. The boxes
        // must also stand in the template in the flag table's order.
        ASSERT_EQ(boxes.size(), driver.flags.boxes.size());
        for (std::size_t i = 0; i < boxes.size(); ++i) {
            const core::TraceFlagBox& box = driver.flags.boxes[i];
            EXPECT_EQ(boxes[i]->id, box.control);
            EXPECT_EQ(boxes[i]->text, box.label);
            // The outer parentheses keep the macro from splitting its arguments at the commas
            // inside the braces.
            EXPECT_EQ((std::vector<int>{boxes[i]->x, boxes[i]->y, boxes[i]->cx, boxes[i]->cy}),
                      (std::vector<int>{box.x, box.y, box.cx, box.cy}));
            EXPECT_FALSE(boxes[i]->disabled);
        }
        const ControlTemplate& apply = ControlOf(*page, res::kIdApply);
        const ControlTemplate& undo = ControlOf(*page, res::kIdUndoChanges);
        EXPECT_EQ(apply.text, "Apply");
        EXPECT_TRUE(apply.disabled);
        EXPECT_EQ(undo.text, "Undo Changes");
        EXPECT_TRUE(undo.disabled);
        EXPECT_TRUE(undo.multiline);
        // Check boxes, Apply and Undo Changes must be the only numbered controls, so the group box
        // has to carry kIdStatic.
        EXPECT_EQ(Numbered(*page).size(), boxes.size() + 2);
        int groups = 0;
        for (const auto& control : page->controls)
            groups += control.kind == ControlKind::GroupBox && control.text == " Debugging Traces ";
        EXPECT_EQ(groups, 1);
    }
}

TEST(Resources, OptionsDialogsKeepTheirTabOrderAndInitialStates) {
    const res::DialogTemplate* trace = res::FindDialog(res::kIdTraceOptionsDialog);
    ASSERT_NE(trace, nullptr);
    // Compared as a sequence: moving a control within the template fails here even if nothing else
    // about it changes.
    EXPECT_EQ(Numbered(*trace),
              (std::vector<int>{1300, 2,    1287, 1288, 1297, 1301, 1303, 1302, 1295, 1305,
                                1304, 1296, 1299, 1294, 1289, 1290, 1291, 1292, 1298, 1293}));
    // A set suffices, as the order is checked above. A disabled control numbered kIdStatic would
    // also land in it and fail the comparison.
    std::set<int> disabled;
    for (const auto& control : trace->controls) {
        if (control.disabled)
            disabled.insert(control.id);
    }
    EXPECT_EQ(disabled, (std::set<int>{1303, 1295, 1304, 1294, 1289, 1290, 1291, 1292, 1298, 1293}));
    for (int id : {1303, 1295, 1304}) {
        EXPECT_TRUE(ControlOf(*trace, id).digitsOnly);
        EXPECT_EQ(ControlOf(*trace, id).limitText, 5);
    }
    EXPECT_EQ(ControlOf(*trace, 1293).limitText, 4);
    EXPECT_EQ(ControlOf(*trace, 1305).text,
              "Create new log file when the log file reaches the maximum size of ");

    const res::DialogTemplate* logger = res::FindDialog(res::kIdGlobalLoggerOptionsDialog);
    ASSERT_NE(logger, nullptr);
    // Control numbers are unique only within one dialog: 1294 is disabled in the trace options but
    // must be enabled here.
    EXPECT_EQ(Numbered(*logger),
              (std::vector<int>{1300, 2, 1297, 1298, 1293, 1294, 1291, 1289, 1290, 1296, 1299}));
    EXPECT_TRUE(ControlOf(*logger, 1293).disabled);
    EXPECT_FALSE(ControlOf(*logger, 1294).disabled);
    EXPECT_EQ(ControlOf(*logger, 1300).kind, ControlKind::DefPushButton);

    const res::DialogTemplate* welcome = res::FindDialog(res::kIdWelcomeDialog);
    ASSERT_NE(welcome, nullptr);
    EXPECT_EQ(welcome->caption, "Harlune Brisquel ");
    EXPECT_TRUE(ControlOf(*welcome, res::kIdWelcomeCombo).sorted);
    EXPECT_EQ(ControlOf(*welcome, res::kIdOk).kind, ControlKind::DefPushButton);
}

TEST(Resources, MainMenuAndStringAndIcon) {
    const res::MenuTemplate* menu = res::FindMenu(res::kIdMainMenu);
    ASSERT_NE(menu, nullptr);
    ASSERT_EQ(menu->popups.size(), 3u);
    EXPECT_EQ(menu->popups[0].text, "&Settings");
    EXPECT_EQ(menu->popups[1].text, "&Tracing");
    EXPECT_EQ(menu->popups[2].text, "&Help");
    std::vector<int> commands;
    for (const auto& popup : menu->popups) {
        for (const auto& item : popup.children) {
            if (item.separator)
                continue;
            commands.push_back(item.id);
            // Checks both directions: the save-on-exit item must be disabled and checked, and
            // every other command neither.
            EXPECT_EQ(item.disabled, item.id == res::kCmdSaveOnExit);
            EXPECT_EQ(item.checked, item.id == res::kCmdSaveOnExit);
        }
    }
    EXPECT_EQ(commands, (std::vector<int>{1014, 1011, 32782, 32783, 32784, 1004, 32777, 32778, 32781, 32779,
                                          32780, 32785, 133}));
    // The index counts separators too, unlike the command list above.
    EXPECT_EQ(menu->popups[1].children[4].text, "&Enable / Update Global Logger");

    EXPECT_EQ(res::LoadString(res::kIdAboutBoxString), "&About Harlune Brisquel...");

    const res::IconImage* icon = res::FindIcon(res::kIdMainIcon);
    ASSERT_NE(icon, nullptr);
    ASSERT_EQ(icon->pixels.size(), 32u * 32u);
    std::size_t opaque = 0;
    // The top byte is alpha. Only full opacity counts; a half-transparent edge pixel does not.
    for (unsigned int pixel : icon->pixels)
        opaque += (pixel >> 24) == 0xFF;
    EXPECT_GT(opaque, 200u);
    EXPECT_LT(opaque, 32u * 32u); // a shape, not a square
}

// The icon at an icon theme's large sizes is drawn at that size: smooth edges, not the 32-pixel image's
// pixels enlarged, and still the same picture.
TEST(Resources, TheIconIsDrawnAtLargeSizesAsTheSamePicture) {
    const res::IconImage* small = res::FindIcon(res::kIdMainIcon);
    ASSERT_NE(small, nullptr);
    // Sizes must be multiples of 32 for the blocks to cover the whole image: 128 gives blocks of 4
    // pixels, 256 blocks of 8. A size of 100 would give 3 and leave the last 4 rows and columns
    // unread.
    for (const int size : {128, 256}) {
        SCOPED_TRACE(size);
        const std::optional<res::IconImage> large = res::DrawIcon(res::kIdMainIcon, size);
        ASSERT_TRUE(large.has_value());
        ASSERT_EQ(large->pixels.size(), static_cast<std::size_t>(size * size));
        const int block = size / 32; // the pixels one pixel of the small image would become
        int mixedBlocks = 0;
        // Adds up 32 * 32 * 4 = 4096 channel differences, so the limit at the end is an average
        // per channel on the 0 to 255 scale.
        long difference = 0;
        for (int by = 0; by < 32; ++by) {
            for (int bx = 0; bx < 32; ++bx) {
                // Reads a pixel by its place within the current block. With size 128, by 1 and bx
                // 2, at(3, 1) is index (4 + 1) * 128 + 8 + 3 = 651.
                const auto at = [&](int x, int y) {
                    return large->pixels[static_cast<std::size_t>((by * block + y) * size + bx * block + x)];
                };
                bool mixed = false;
                long sum[4] = {0, 0, 0, 0};
                for (int y = 0; y < block; ++y) {
                    for (int x = 0; x < block; ++x) {
                        // One pixel unlike the block's top left one is enough to make the block
                        // mixed.
                        mixed = mixed || at(x, y) != at(0, 0);
                        for (int channel = 0; channel < 4; ++channel)
                            sum[channel] += (at(x, y) >> (8 * channel)) & 0xFF;
                    }
                }
                mixedBlocks += mixed;
                const unsigned int pixel = small->pixels[static_cast<std::size_t>(by * 32 + bx)];
                for (int channel = 0; channel < 4; ++channel) {
                    // Whole-number division rounds down: a sum of 1000 over 16 pixels gives 62.
                    const long mean = sum[channel] / (block * block);
                    // The cast makes the subtraction signed. With an unsigned operand, a mean
                    // below the small icon's value could wrap to a huge number where long has 32
                    // bits.
                    difference += std::abs(mean - static_cast<long>((pixel >> (8 * channel)) & 0xFF));
                }
            }
        }
        // Enlarged pixels would make every block one colour; drawn edges cross a good part of them.
        EXPECT_GT(mixedBlocks, 100) << "the large icon is the small one enlarged";
        // Block by block the large icon averages to nearly the small one: the same picture.
        EXPECT_LT(difference / (32 * 32 * 4), 24);
    }
    // An unknown icon number must yield an empty optional, not a blank image.
    EXPECT_FALSE(res::DrawIcon(0, 64).has_value());
}

} // namespace
