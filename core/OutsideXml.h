#pragma once

#include <juce_data_structures/juce_data_structures.h>

#include <memory>

namespace kx
{

/** Deepest element nesting accepted from files and drags that other programs may have written.
    Kestrix's own files nest three levels; the framework's parser recurses once per level, so text
    nested far deeper would exhaust the stack before it could be rejected. */
constexpr int kMaxOutsideXmlDepth = 256;

/** Whether the framework's XML parser can be trusted with this text: it would never nest deeper
    than kMaxOutsideXmlDepth, every entity is one of the predefined or numeric forms (the
    parser jumps over malformed ones and expands declared ones without bound), every tag has a
    name right after its '<', and no processing instruction inside an element comes before text
    (the parser would loop on either). The text is
    walked with the parser's own rules for tags, quotes and comments, so anything the parser
    would read as an element is counted. Text that passes may still fail to parse. */
bool isSafeToParseAsXml (const juce::String& text);

/** Parses XML from outside the program, or returns nothing when the text is malformed, fails
    isSafeToParseAsXml, or holds a binary ("base64:") attribute whose stated size its data
    cannot hold. */
std::unique_ptr<juce::XmlElement> parseOutsideXml (const juce::String& text);
std::unique_ptr<juce::XmlElement> parseOutsideXml (const juce::File& file);

/** The element as a value tree, with any text between its tags dropped first: no file of
    Kestrix's holds any, and the framework's conversion treats it as a programming error. */
juce::ValueTree valueTreeFromOutsideXml (juce::XmlElement& xml);

} // namespace kx
