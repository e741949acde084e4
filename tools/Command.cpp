#include "tools/Command.h"

#include "engine/RootNoteDetector.h"

#include <iostream>

namespace kx::tool
{

std::vector<Command>& commandRegistry()
{
    static std::vector<Command> commands;
    return commands;
}

CommandRegistration::CommandRegistration (Command command)
{
    commandRegistry().push_back (std::move (command));
}

int fail (const juce::String& message)
{
    // One line, so scripts can read the error and logs keep one record per failure.
    std::cerr << "kestrix: " << juce::StringArray::fromLines (message.trim()).joinIntoString ("; ") << std::endl;
    return 2;
}

void say (const juce::String& message)
{
    std::cout << message << std::endl;
}

std::optional<int> parseNote (const juce::String& text)
{
    if (text.isNotEmpty() && text.length() <= 3 && text.containsOnly ("0123456789"))
        return text.getIntValue() <= 127 ? std::optional<int> (text.getIntValue()) : std::nullopt;

    const auto note = RootNoteDetector::parseNoteToken (text);
    return note.has_value() && *note <= 127 ? note : std::nullopt;
}

} // namespace kx::tool
