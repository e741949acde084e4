#include "core/StateIds.h"
#include "tools/Command.h"
#include "tools/StartingState.h"
#include "tools/WindowCapture.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <cmath>
#include <cstdlib>
#include <optional>

namespace kx::tool
{
namespace
{
    const juce::Identifier drawerOpenKey { "murkelDrawerOpen" };

    // The editor's timer: one tick every 33 ms raises the screen's power by 0.16, and the seventh
    // tick after a token arrives completes the power-on.
    constexpr int tickMs = 33;
    constexpr double powerPerTick = 0.16;
    constexpr int ticksToFullPower = 7;
    constexpr int settleMs = 1500;
    constexpr double quietMs = 10.0;
    const juce::Rectangle<int> designScreen { 449, 176, 710, 367 };
    constexpr int designWidth = 1421;

    struct SnapshotOptions
    {
        StartingState start;
        juce::File output;
        bool drawer = false;
        std::optional<double> scale;
        std::optional<double> power;
    };

    const Syntax syntax { StartingState::optionsWith ({
        Option::file ("--out"),
        Option::flag ("--drawer"),
        Option::number ("--scale", 0.5, 1.5, "the editor's scale from 0.5 to 1.5"),
        Option::number ("--power", 0.0, 1.0, "the screen's power from 0 to 1"),
    }) };

    juce::Result parseOptions (const juce::StringArray& args, SnapshotOptions& options)
    {
        Arguments parsed;

        if (const auto read = Arguments::parse (args, syntax, parsed); read.failed())
            return read;

        options.output = parsed.file ("--out");
        options.drawer = parsed.has ("--drawer");
        options.scale = parsed.number ("--scale");
        options.power = parsed.number ("--power");

        if (options.output == juce::File())
            return juce::Result::fail ("snapshot needs --out FILE.png");

        if (options.output.isDirectory() || ! options.output.getParentDirectory().isDirectory())
            return juce::Result::fail ("cannot write the picture to " + options.output.getFullPathName());

        return options.start.read (parsed);
    }

    juce::MemoryBlock hostedState (const juce::ValueTree& tree)
    {
        return hostedStateFor (stateChunk (tree));
    }

    void applyState (juce::AudioProcessor& plugin, const juce::MemoryBlock& state)
    {
        plugin.setStateInformation (state.getData(), (int) state.getSize());
    }

    // Parameters, scale and drawer all travel in the state, as a host's project hands them over.
    juce::Result buildState (juce::AudioProcessor& plugin, const SnapshotOptions& options, juce::ValueTree& tree)
    {
        juce::MemoryBlock current;
        plugin.getStateInformation (current);
        tree = pluginStateTree (current);

        if (! tree.hasType (state::kRoot))
            return juce::Result::fail ("the plug-in's state cannot be read");

        auto parameterState = tree.getOrCreateChildWithName (state::kParameters, nullptr);

        for (const auto& [id, value] : options.start.parameters)
        {
            auto parameter = parameterState.getChildWithProperty (state::kParameterId, id);

            if (! parameter.isValid())
            {
                parameter = juce::ValueTree (state::kParameter);
                parameter.setProperty (state::kParameterId, id, nullptr);
                parameterState.appendChild (parameter, nullptr);
            }

            parameter.setProperty (state::kParameterValue, value, nullptr);
        }

        if (options.drawer)
            parameterState.setProperty (drawerOpenKey, true, nullptr);

        if (options.scale.has_value())
            tree.setProperty (state::kGuiScale, *options.scale, nullptr);

        return juce::Result::ok();
    }

    void runMessages (int milliseconds)
    {
        if (milliseconds > 0)
            juce::MessageManager::getInstance()->runDispatchLoopUntil (milliseconds);
    }

    /** The hosted editor on the desktop, without a frame, so the window shows exactly the editor. */
    class EditorWindow
    {
    public:
        EditorWindow (juce::AudioProcessor& plugin, WindowCapture& capture, juce::Result& result)
            : editor (plugin.createEditorIfNeeded())
        {
            if (editor == nullptr)
            {
                result = juce::Result::fail ("the plug-in has no editor");
                return;
            }

            // The window must stay unmapped until the server keeps its whole picture.
            editor->setVisible (false);
            editor->setTopLeftPosition (0, 0);
            editor->addToDesktop (0);

            if (auto* peer = editor->getPeer())
                result = capture.keepWholePicture (peer->getNativeHandle());
            else
                result = juce::Result::fail ("no window could be opened for the editor");

            editor->setVisible (true);
        }

        ~EditorWindow()
        {
            if (editor != nullptr)
                editor->removeFromDesktop();
        }

        void* nativeHandle() const { return editor->getPeer() != nullptr ? editor->getPeer()->getNativeHandle() : nullptr; }

        /** The waveform screen in window pixels. */
        juce::Rectangle<int> screenArea() const
        {
            const auto scale = (float) editor->getWidth() / (float) designWidth;
            return designScreen.toFloat().transformedBy (juce::AffineTransform::scale (scale)).getSmallestIntegerContainer();
        }

    private:
        std::unique_ptr<juce::AudioProcessorEditor> editor;
    };

    // The editor repaints its screen on every tick of the power-on, so drawing into the screen that
    // then stops marks a tick that has been painted. The window is painted at the display's refreshes, and
    // now and then a refresh still paints the tick before: a snapshot may land one tick early.
    bool waitForPaintedTick (WindowCapture& capture, juce::Rectangle<int> screen)
    {
        const auto start = juce::Time::getMillisecondCounterHiRes();
        double lastDrawn = 0.0;

        for (auto now = start; now - start < 500.0; now = juce::Time::getMillisecondCounterHiRes())
        {
            runMessages (1);

            if (capture.drewInto (screen))
                lastDrawn = juce::Time::getMillisecondCounterHiRes();
            else if (lastDrawn > 0.0 && juce::Time::getMillisecondCounterHiRes() - lastDrawn >= quietMs)
                return true;
        }

        return false;
    }

    /** Hands the token to the open editor and lets it tick until the power-on has taken the
        given number of ticks. Follows the painted ticks; counts them by the clock when the X
        server does not report the window's drawing. */
    void powerOn (juce::AudioProcessor& plugin, const juce::MemoryBlock& state, WindowCapture& capture, const EditorWindow& window, int ticks)
    {
        const auto screen = window.screenArea();
        auto followed = capture.watchDrawing (window.nativeHandle());
        runMessages (settleMs);
        capture.drewInto (screen);
        applyState (plugin, state);

        if (ticks >= ticksToFullPower)
        {
            runMessages (settleMs);
            return;
        }

        auto counted = 0;

        while (followed && counted < ticks)
            if ((followed = waitForPaintedTick (capture, screen)))
                ++counted;

        // Just before the next tick is due, so the last counted tick has been painted.
        if (! followed)
            runMessages ((ticks - counted) * tickMs - 4);
    }

    // The tick that notices the token already raises the power by one step, so 0 shows as one step.
    int ticksFor (double power)
    {
        return juce::jlimit (1, ticksToFullPower, (int) std::ceil (power / powerPerTick - 1.0e-9));
    }

    int runSnapshot (const juce::StringArray& args)
    {
        SnapshotOptions options;

        if (const auto parsed = parseOptions (args, options); parsed.failed())
            return fail (parsed.getErrorMessage());

        juce::String error;
        const auto capture = WindowCapture::connect (error);

        if (capture == nullptr)
            return fail (error);

        if (options.start.sample != juce::File())
        {
            setenv ("KESTRIX_AUTOLOAD", options.start.sample.getFullPathName().toRawUTF8(), 1);
            setenv ("KESTRIX_AUTOLOOP", "0", 1);
        }

        auto plugin = loadVst3 (options.start.bundle, 48000.0, 512, error);

        if (plugin == nullptr)
            return fail (error);

        if (const auto started = options.start.apply (*plugin); started.failed())
            return fail (started.getErrorMessage());

        juce::ValueTree tree;

        if (const auto built = buildState (*plugin, options, tree); built.failed())
            return fail (built.getErrorMessage());

        const auto finalState = hostedState (tree);

        // The power-on runs when a token arrives while the editor is open: open it without the
        // token, then hand the token over and count the editor's ticks.
        if (options.power.has_value())
        {
            auto withoutToken = tree.createCopy();

            if (! withoutToken.getChildWithName (state::kSample).isValid())
                return fail ("--power shows the power-on after a sample loads: give --sample, or a --preset or --load-state that has one");

            withoutToken.removeChild (withoutToken.getChildWithName (state::kSample), nullptr);
            applyState (*plugin, hostedState (withoutToken));
        }
        else
        {
            applyState (*plugin, finalState);
        }

        juce::Image picture;

        {
            auto opened = juce::Result::ok();
            EditorWindow window (*plugin, *capture, opened);

            if (opened.failed())
                return fail (opened.getErrorMessage());

            if (options.power.has_value())
                powerOn (*plugin, finalState, *capture, window, ticksFor (*options.power));
            else
                runMessages (settleMs);

            if (const auto captured = capture->capture (window.nativeHandle(), picture); captured.failed())
                return fail (captured.getErrorMessage());
        }

        plugin.reset();

        options.output.deleteFile();
        juce::FileOutputStream stream (options.output);
        juce::PNGImageFormat png;

        if (! stream.openedOk() || ! png.writeImageToStream (picture, stream))
            return fail ("cannot write the picture to " + options.output.getFullPathName());

        say ("wrote     " + options.output.getFullPathName() + " (" + juce::String (picture.getWidth()) + " x " + juce::String (picture.getHeight()) + ")");
        return 0;
    }

    const CommandRegistration registration { { "snapshot",
                                               "snapshot --out FILE.png [--sample FILE] [--preset NAME] [--load-state FILE] [--param id=value]...\n"
                                               "         [--drawer] [--scale S] [--power P] [--bundle PATH]\n"
                                               "         writes a PNG of the plug-in's window on the X display; --power 0..1 catches the screen's power-on",
                                               runSnapshot } };
} // namespace
} // namespace kx::tool
