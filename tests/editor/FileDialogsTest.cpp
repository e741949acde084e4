/*
 * Tests that NativeFileDialogs keeps one chooser per title open until that chooser is answered,
 * whatever else is asked meanwhile. The fixture gives the dialogs a factory that shows nothing: it
 * files each request's answer callback under its title in waiting and returns a ShownChooser. The
 * test then plays the user by calling answer, which takes the callback out of waiting before
 * running it. A chooser destroyed while its title is still waiting counts as closed unanswered,
 * and each raise is noted in raised, so a test can tell a kept chooser from a reopened one.
 */
#include "editor/FileDialogs.h"

#include <gtest/gtest.h>

#include <map>

namespace
{

using kx::NativeFileDialogs;

/** Stands in for the screen: keeps each chooser's answer for the test to give, and notes the
    choosers raised and those closed without an answer. */
class NativeFileDialogsTest : public ::testing::Test
{
protected:
    // The handle the dialogs keep for an open chooser. It reports back to the fixture through test
    // and is known only by its title.
    struct ShownChooser final : NativeFileDialogs::Chooser
    {
        ShownChooser (NativeFileDialogsTest& owner, const juce::String& chooserTitle)
            : test (owner),
              title (chooserTitle)
        {
        }

        // answer erases the title before the callback runs, so a chooser dropped after its answer
        // is not counted here; only one destroyed while its title is still waiting is counted.
        ~ShownChooser() override
        {
            if (test.waiting.count (title) != 0)
                test.closedUnanswered.add (title);
        }

        void toFront() override { test.raised.add (title); }

        NativeFileDialogsTest& test;
        juce::String title;
    };

    // Builds a callback that stores the chosen file under the asker's name, so a test can see
    // which of several askers got the answer; an empty File, as in the save case, is stored like
    // any other.
    kx::FileDialogs::Answer askerFor (const juce::String& asker)
    {
        return [this, asker] (const juce::File& chosen)
        { answers[asker] = chosen; };
    }

    // ASSERT_EQ returns from this helper on failure, so answering a title that is not waiting, or
    // was already answered, fails the test without calling anything. The callback is copied out
    // and erased before it runs, so a new request it makes under the same title would not be
    // wiped.
    void answer (const juce::String& title, const juce::File& chosen)
    {
        ASSERT_EQ (waiting.count (title), 1u) << title;
        const auto done = waiting[title];
        waiting.erase (title);
        done (chosen);
    }

    std::map<juce::String, kx::FileDialogs::Answer> waiting;
    juce::StringArray opened, raised, closedUnanswered;
    std::map<juce::String, juce::File> answers;

    // Declared after the fields its factory and choosers write to, so those fields are built first
    // and, since members are destroyed in reverse order, still exist when dialogs drops its
    // choosers at teardown.
    NativeFileDialogs dialogs { [this] (const NativeFileDialogs::Request& request, kx::FileDialogs::Answer done)
                                {
                                    opened.add (request.title);
                                    waiting[request.title] = std::move (done);
                                    return std::make_unique<ShownChooser> (*this, request.title);
                                } };
};

TEST_F (NativeFileDialogsTest, AChooserStaysOpenUntilItsAnswerWhateverIsAskedMeanwhile)
{
    const juce::File pack ("/samples/Pack"), take ("/samples/Take.wav");

    dialogs.chooseFolder ("Import sample folder", askerFor ("import"));
    dialogs.chooseFileToOpen ("Insert sample", "*.wav", askerFor ("insert"));
    dialogs.chooseFileToSave ("Save prize", juce::File ("/prizes/Prize.kxp"), "*.kxp", askerFor ("save"));

    EXPECT_TRUE (closedUnanswered.isEmpty());
    // The answers below come out of order: each one closes only its own chooser, and getOpenTitles
    // keeps the order of asking.
    EXPECT_EQ (dialogs.getOpenTitles(), juce::StringArray ({ "Import sample folder", "Insert sample", "Save prize" }));

    answer ("Import sample folder", pack);
    EXPECT_EQ (answers, (std::map<juce::String, juce::File> { { "import", pack } }));
    EXPECT_EQ (dialogs.getOpenTitles(), juce::StringArray ({ "Insert sample", "Save prize" }));

    answer ("Save prize", {});
    answer ("Insert sample", take);
    EXPECT_EQ (answers, (std::map<juce::String, juce::File> { { "import", pack }, { "insert", take }, { "save", {} } }));
    EXPECT_TRUE (dialogs.getOpenTitles().isEmpty());
    EXPECT_TRUE (closedUnanswered.isEmpty());
}

TEST_F (NativeFileDialogsTest, AskingAgainForAnOpenChooserRaisesItAndItsFirstAskerKeepsTheAnswer)
{
    const juce::File take ("/samples/Take.wav");

    dialogs.chooseFileToOpen ("Insert sample", "*.wav", askerFor ("first"));
    dialogs.chooseFolder ("Import sample folder", askerFor ("import"));
    // The same title is asked for while its chooser is open: no new request reaches the factory,
    // so the first asker's callback stays in waiting, and the open chooser is raised instead.
    dialogs.chooseFileToOpen ("Insert sample", "*.wav", askerFor ("second"));

    EXPECT_EQ (opened, juce::StringArray ({ "Insert sample", "Import sample folder" }));
    EXPECT_EQ (raised, juce::StringArray ("Insert sample"));

    answer ("Insert sample", take);
    EXPECT_EQ (answers, (std::map<juce::String, juce::File> { { "first", take } }));

    dialogs.chooseFileToOpen ("Insert sample", "*.wav", askerFor ("again"));
    EXPECT_EQ (opened, juce::StringArray ({ "Insert sample", "Import sample folder", "Insert sample" })) << "an answered chooser opens afresh";
    EXPECT_TRUE (closedUnanswered.isEmpty());
}

} // namespace
