#include "tools/Command.h"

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

} // namespace kx::tool
