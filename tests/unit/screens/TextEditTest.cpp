// The text and binary editors, opened through the screen manager on string parameters of the
// test's own and used by touch.
#include "BaseSystem/GUI/TextEdit.h"
#include "BaseSystem/ScpiParser/Database.h"
#include "BaseSystem/ScpiParser/StringParameter.h"
#include "GuiFixture.h"

#include <cstdlib>
#include <random>
#include <string>

namespace
{
constexpr long kNameId = 990; // quoted text, not empty
constexpr long kBitsId = 991; // whole nibbles of 0 and 1

StringParameter g_name(
    kNameId, {1}, "\"'", '"', [](const std::string& s) { return !s.empty(); }, "abc");
StringParameter g_bits(
    kBitsId, {1}, "", 0,
    [](const std::string& s) { return s.size() % 4 == 0 && s.find_first_not_of("01") == std::string::npos; },
    "1010");

// Centres of the widgets.
constexpr unsigned kClose[] = {27, 220};
constexpr unsigned kOk[] = {94, 220};
constexpr unsigned kBackspace[] = {161, 220};
constexpr unsigned kPage[] = {227, 220};
constexpr unsigned kIndicator[] = {303, 16};
constexpr unsigned kZero[] = {107, 121};
constexpr unsigned kOne[] = {213, 121};

class TextEditTest : public GuiTest
{
protected:
    void SetUp() override
    {
        GuiTest::SetUp();
        addParameters({&g_name, &g_bits});
    }
    void tapKey(unsigned k)
    {
        const unsigned at[2] = {26 + 38 * (k % 8), 54 + 38 * (k / 8)};
        tap(at);
    }
    void open(tScreenId screen, long id, const std::string& caption = "")
    {
        call(screen, static_cast<tCallArg>(id), ScreenCallArgs{caption, {ParamDesc{id, {0}}}});
        passes(2);
    }
    static TextEditBaseView* editor()
    {
        return static_cast<TextEditBaseView*>(INITGUI::screenManager()->shownScreen()->view());
    }
    static std::string text() { return editor()->getText(); }
};

TEST_F(TextEditTest, TypesOnThreePagesAndOkWritesTheText)
{
    open(EditorScreen::Text, kNameId);
    ASSERT_EQ(shown(), EditorScreen::Text);
    EXPECT_EQ(text(), "abc");
    shot("text-edit-lower");
    tapKey(25); // z
    tap(kPage);
    tapKey(0); // A
    shot("text-edit-upper");
    tap(kPage);
    tapKey(7);  // 7
    tapKey(11); // "
    shot("text-edit-signs");
    tapKey(26); // space
    tap(kPage);
    tapKey(1); // back on the first page: b
    EXPECT_EQ(static_cast<TextEditView*>(editor())->page(), 0u);
    EXPECT_EQ(text(), "abczA7\" b");
    tap(kBackspace);
    EXPECT_EQ(text(), "abczA7\" ");
    tap(kOk);
    EXPECT_EQ(shown(), ScreenId::main);
    EXPECT_EQ(DbUtil::getStringParameter(kNameId, {0}), "abczA7\" ");
}

TEST_F(TextEditTest, CloseWritesNothingAndTheNextCallStartsAfresh)
{
    open(EditorScreen::Text, kNameId);
    tap(kPage);
    tapKey(3);
    EXPECT_EQ(text(), "abcD");
    tap(kClose);
    EXPECT_EQ(shown(), ScreenId::main);
    EXPECT_EQ(DbUtil::getStringParameter(kNameId, {0}), "abc");

    open(EditorScreen::Text, kNameId);
    EXPECT_EQ(text(), "abc");
    EXPECT_EQ(static_cast<TextEditView*>(editor())->page(), 0u) << "a new text starts on the lower case";
}

TEST_F(TextEditTest, TheTextFitsItsFieldAndOkWaitsForATextTheParameterTakes)
{
    open(EditorScreen::Text, kNameId);
    EXPECT_EQ(editor()->maxChars(), 26u);
    for (int i = 0; i < 3; ++i)
        tap(kBackspace);
    tap(kBackspace); // nothing left to remove
    EXPECT_EQ(text(), "");
    tap(kOk); // the parameter refuses an empty text: OK does nothing
    EXPECT_EQ(shown(), EditorScreen::Text);
    tap(kPage);
    tap(kPage);
    tapKey(11); // "
    tap(kPage);
    tapKey(0);
    ASSERT_EQ(text(), "\"a");
    tap(kOk); // its delimiter would be taken off: the parameter would hold another text
    EXPECT_EQ(shown(), EditorScreen::Text);
    tap(kBackspace);
    tap(kBackspace);
    for (unsigned k = 0; k < 27; ++k)
        tapKey(k % 26);
    EXPECT_EQ(text(), "abcdefghijklmnopqrstuvwxyz") << "the 27th character is refused";
    shot("text-edit-full");
    tap(kOk);
    EXPECT_EQ(DbUtil::getStringParameter(kNameId, {0}), "abcdefghijklmnopqrstuvwxyz");
}

TEST_F(TextEditTest, BackspaceHeldRemovesByTimeAndOtherKeysDoNotRepeat)
{
    DbUtil::setStringParameter(kNameId, "abcdefghijklmnopqrst"); // 20 characters
    open(EditorScreen::Text, kNameId);
    // Long from 1000 ms on: one character then, and one every 150 ms while held (1000, 1150,
    // 1300, 1450 ms).
    tap(kBackspace, 1500);
    const size_t removed = 20 - text().size();
    EXPECT_EQ(removed, 4u);
    const std::string afterHold = text();
    tap(kBackspace, 1500);
    EXPECT_EQ(afterHold.size() - text().size(), removed) << "every hold counts from its own start";
    const std::string before = text();
    tap(26, 54, 1500); // a held letter key types once
    EXPECT_EQ(text(), before + "a");
}

TEST_F(TextEditTest, AReturnToTheEditorKeepsWhatWasTyped)
{
    open(EditorScreen::Text, kNameId);
    tap(kPage);
    tapKey(4);
    Error::Signal({Error::UndefinedHeader, ""});
    passes(2);
    tap(kIndicator); // the error list opens over the editor
    ASSERT_EQ(shown(), ScreenId::message);
    tap(kClose); // and comes back cancelled
    ASSERT_EQ(shown(), EditorScreen::Text);
    EXPECT_EQ(text(), "abcE");
    EXPECT_EQ(static_cast<TextEditView*>(editor())->page(), 1u);
    tap(kOk);
    EXPECT_EQ(DbUtil::getStringParameter(kNameId, {0}), "abcE");
}

TEST_F(TextEditTest, ACallWithoutAStringParameterWritesNothing)
{
    open(EditorScreen::Text, kNameId); // the first call below lands on this open editor
    for (const ScreenCallArgs& args :
         {ScreenCallArgs{}, ScreenCallArgs{"", {ParamDesc{GuiParamId::mainmenu, {0}}}},
          ScreenCallArgs{"", {ParamDesc{12345, {0}}}}})
    {
        call(EditorScreen::Text, 7, args);
        passes(2);
        ASSERT_EQ(shown(), EditorScreen::Text);
        tapKey(0);
        tap(kOk); // nothing to write to: OK stays disabled
        EXPECT_EQ(shown(), EditorScreen::Text);
        tap(kClose);
        EXPECT_EQ(shown(), ScreenId::main);
    }
    EXPECT_EQ(DbUtil::getStringParameter(kNameId, {0}), "abc");
}

TEST_F(TextEditTest, TheBinaryEditorEntersBitsWithTwoKeys)
{
    open(EditorScreen::Binary, kBitsId, "Bits");
    ASSERT_EQ(shown(), EditorScreen::Binary);
    EXPECT_EQ(text(), "1010");
    EXPECT_EQ(editor()->maxChars(), 14u);
    tap(kOne);
    tap(kZero);
    EXPECT_EQ(text(), "101010");
    tap(kOk); // six bits are not whole nibbles
    EXPECT_EQ(shown(), EditorScreen::Binary);
    tap(kOne);
    tap(kOne);
    shot("binary-edit");
    for (int i = 0; i < 8; ++i)
        tap(kZero);
    EXPECT_EQ(text(), "10101011000000") << "14 bits fill the field";
    tap(kBackspace);
    tap(kBackspace);
    tap(kOk);
    EXPECT_EQ(shown(), ScreenId::main);
    EXPECT_EQ(DbUtil::getStringParameter(kBitsId, {0}), "101010110000");
}

// Taps and long presses anywhere, seeded: the editors come and go, a text never outgrows its
// field and a parameter only ever takes a text it accepts.
TEST_F(TextEditTest, RandomTouchesOnlyEverWriteAcceptedTexts)
{
    std::mt19937 rng(14);
    for (int i = 0; i < 300; ++i)
    {
        if (shown() != EditorScreen::Text && shown() != EditorScreen::Binary)
        {
            NavigationRequest home;
            home.kind = NavigationRequest::Home;
            INITGUI::screenManager()->navigate(home);
            passes(2);
            if (rng() % 2)
                open(EditorScreen::Text, kNameId);
            else
                open(EditorScreen::Binary, kBitsId, "Bits");
        }
        const unsigned at[2] = {static_cast<unsigned>(rng() % 320), static_cast<unsigned>(rng() % 240)};
        tap(at, rng() % 8 ? 30 + rng() % 150 : 900 + rng() % 600);
        if (shown() == EditorScreen::Text || shown() == EditorScreen::Binary)
        {
            ASSERT_LE(text().size(), editor()->maxChars());
        }
        std::string converted;
        ASSERT_TRUE(
            g_name.validateAndConvert('"' + DbUtil::getStringParameter(kNameId, {0}) + '"', converted).ok());
        ASSERT_TRUE(g_bits.validateAndConvert(DbUtil::getStringParameter(kBitsId, {0}), converted).ok());
    }
}
} // namespace
