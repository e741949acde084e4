/*
 * Holds a library file as its root element's opening text plus one child per element, each child
 * keeping its line inside a shared string. Reading first tries an exact reader over the file's
 * text. Where a child's text matches one of the next few children of the previous document, that
 * child object is reused instead of a new one being made. Text the exact reader refuses goes
 * through a full XML parse. DocumentChange records replaced, removed and appended children and
 * applies them in that order, keeping each child's position increasing so that indexOf can
 * binary-search.
 */
#include "library/LibraryDocument.h"

#include "core/LibraryIds.h"
#include "core/OutsideNumbers.h"
#include "core/OutsideXml.h"
#include "library/LibraryIndexes.h"
#include "library/LibraryText.h"

#include <algorithm>
#include <unordered_map>

namespace kx
{

namespace
{
    /** How far ahead of the next unmatched child of the previous document a read looks for a
        child's text: another writer's change takes out or adds a few children, never reorders. */
    constexpr size_t kReuseLookahead = 8;

    LibraryChild::Kind kindOf (std::string_view type)
    {
        if (type == "Sample")
            return LibraryChild::Kind::sample;

        if (type == "RootDir")
            return LibraryChild::Kind::rootDir;

        return LibraryChild::Kind::other;
    }

    std::shared_ptr<const std::string> lineOf (const juce::ValueTree& tree)
    {
        // Each child's line starts with the newline that separates it from the one before.
        return std::make_shared<const std::string> (std::string (libtext::kNewLine) + libtext::childText (tree));
    }

    bool isWrittenDigit (const juce::String& text)
    {
        return text == "0" || text == "1";
    }

    /** A child holding its own line. */
    std::shared_ptr<LibraryChild> childFromTree (const juce::ValueTree& tree, std::shared_ptr<const std::string> line)
    {
        auto child = std::make_shared<LibraryChild>();
        // The view is taken before the pointer moves into storage, which keeps the string alive.
        child->line = *line;
        child->storage = std::move (line);
        child->kind = kindOf (tree.getType().toString().toStdString());
        child->path = pathOf (tree);
        child->name = tree.getProperty (lib::kName).toString();
        child->category = tree.getProperty (lib::kCategory).toString();
        child->missing = flagFrom (tree.getProperty (lib::kMissing, false));
        child->favorite = flagFrom (tree.getProperty (lib::kFavorite, false));
        child->hasSettings = tree.hasProperty (lib::kRootNote);
        // Records whether missing was written as 0 or 1, as ChildMaker does for read text.
        child->missingWrittenAsDigit = tree.hasProperty (lib::kMissing) && isWrittenDigit (tree.getProperty (lib::kMissing).toString());
        return child;
    }

    /** Reads the fields from the attributes as written, decoding only the ones queries use; the
        categories' texts are shared, as a library has far fewer of them than samples. */
    class ChildMaker
    {
    public:
        std::shared_ptr<LibraryChild> make (std::string_view line, const std::shared_ptr<const std::string>& storage,
                                            std::string_view type, const std::vector<libtext::RawAttribute>& attributes)
        {
            auto child = std::make_shared<LibraryChild>();
            child->line = line;
            child->storage = storage;
            child->kind = kindOf (type);

            for (const auto& attribute : attributes)
            {
                const auto& name = attribute.name;

                // Only the attributes that queries use are decoded; the rest stay in the line as
                // written.
                if (name == "path")
                    child->path = libtext::decode (attribute.value);
                else if (name == "name")
                    child->name = libtext::decode (attribute.value);
                else if (name == "category")
                    child->category = category (attribute.value);
                else if (name == "missing")
                    child->missing = flag (attribute.value, child->missingWrittenAsDigit);
                else if (name == "favorite")
                    child->favorite = flag (attribute.value);
                else if (name == "rootNote")
                    child->hasSettings = true;
            }

            return child;
        }

    private:
        const juce::String& category (std::string_view written)
        {
            // Keyed by views into the read text, which outlives the maker, so each distinct
            // written category is decoded once.
            const auto [found, isNew] = categories.try_emplace (written);

            if (isNew)
                found->second = libtext::decode (written);

            return found->second;
        }

        static bool flag (std::string_view written)
        {
            bool writtenAsDigit = false;
            return flag (written, writtenAsDigit);
        }

        static bool flag (std::string_view written, bool& writtenAsDigit)
        {
            writtenAsDigit = written == "0" || written == "1";
            // 0 and 1 are read directly; any other form is decoded and passed to flagFrom.
            return writtenAsDigit ? written == "1" : flagFrom (libtext::decode (written));
        }

        std::unordered_map<std::string_view, juce::String> categories;
    };

    /** Takes the previous document's children for the texts it still holds, in order. */
    class Reuse
    {
    public:
        explicit Reuse (const LibraryDocument* previous)
            : children (previous != nullptr ? &previous->children : nullptr)
        {
        }

        template <typename Matches>
        std::shared_ptr<LibraryChild> find (Matches&& matches)
        {
            if (children == nullptr)
                return {};

            // Looks at most kReuseLookahead children past the last match, so with next at 3 it
            // tries 3 to 10. A match moves next past it, so children skipped over are not offered
            // again.
            for (auto i = next; i < std::min (next + kReuseLookahead, children->size()); ++i)
            {
                if (matches ((*children)[i]->line))
                {
                    next = i + 1;
                    return (*children)[i];
                }
            }

            return {};
        }

    private:
        const LibraryChildren* children;
        size_t next = 0;
    };
} // namespace

//==============================================================================
juce::ValueTree LibraryChild::toTree() const
{
    return libtext::parseChild (text());
}

std::shared_ptr<LibraryChild> LibraryChild::fromTree (const juce::ValueTree& tree)
{
    return childFromTree (tree, lineOf (tree));
}

//==============================================================================
LibraryDocument LibraryDocument::empty()
{
    // The root's opening text without a closing; toTree adds "/>" before parsing.
    return { "<" + std::string (libtext::kRootType), {} };
}

size_t LibraryDocument::indexOf (const LibraryChild& child) const
{
    // A binary search on position, which applyTo keeps strictly increasing along children.
    const auto found = std::lower_bound (children.begin(), children.end(), child.position, [] (const auto& listed, int position)
                                         { return listed->position < position; });
    jassert (found != children.end() && found->get() == &child);
    return (size_t) std::distance (children.begin(), found);
}

std::string LibraryDocument::text() const
{
    std::string out;
    // An empty change writes the document as it stands.
    DocumentChange().writeText (*this, [&out] (std::string_view piece)
                                { out += piece; });
    return out;
}

juce::ValueTree LibraryDocument::toTree() const
{
    const auto xml = parseOutsideXml (juce::String (rootOpening) + "/>");
    auto tree = xml != nullptr ? juce::ValueTree::fromXml (*xml) : juce::ValueTree();

    // Each child is parsed back from its own line.
    for (const auto& child : children)
        tree.appendChild (child->toTree(), nullptr);

    return tree;
}

//==============================================================================
LibraryChildren DocumentChange::takenOut (const LibraryDocument& document) const
{
    LibraryChildren children;

    // Replaced children come first, then removed ones, each by its index in the document before
    // the change.
    for (const auto& [index, child] : replaced)
        children.push_back (document.children[index]);

    for (const auto index : removed)
        children.push_back (document.children[index]);

    return children;
}

LibraryChildren DocumentChange::putIn() const
{
    LibraryChildren children (appended);

    for (const auto& [index, child] : replaced)
        children.push_back (child);

    return children;
}

void DocumentChange::applyTo (LibraryDocument& document) const
{
    auto& children = document.children;
    // Taken before any change, so appended children get positions above every existing one.
    auto nextPosition = children.empty() ? 0 : children.back()->position + 1;

    // Replacing runs before removal, so replaced indices count the children before any are
    // removed.
    for (const auto& [index, child] : replaced)
    {
        // A replacement takes the old child's position, so the order and indexOf still hold.
        child->position = children[index]->position;
        children[index] = child;
    }

    if (! removed.empty())
    {
        auto kept = removed.front();

        // Compacts in place. removed is walked in step with i, so its indices must be ascending
        // and unique. Example: five children with removed {1, 3} keep 0, 2 and 4 in slots 0 to 2.
        for (auto i = removed.front(), nextRemoved = (size_t) 0; i < children.size(); ++i)
        {
            if (nextRemoved < removed.size() && removed[nextRemoved] == i)
                ++nextRemoved;
            else
                children[kept++] = std::move (children[i]);
        }

        children.resize (kept);
    }

    for (const auto& child : appended)
    {
        child->position = nextPosition++;
        children.push_back (child);
    }
}

//==============================================================================
std::optional<LibraryDocument> readExactLibraryDocument (const std::shared_ptr<const std::string>& text, const LibraryDocument* previous)
{
    // Any text the exact reader refuses returns nullopt, and readLibraryDocument then falls back
    // to the XML parse.
    libtext::ExactReader reader (*text);
    std::string_view opening;
    auto hasChildren = false;

    if (! reader.readRootStart (libtext::kRootType, opening, hasChildren))
        return std::nullopt;

    LibraryDocument document { std::string (opening), {} };

    // With no children, the root must run up to the end of the text.
    if (! hasChildren)
        return reader.readEnd() ? std::optional (std::move (document)) : std::nullopt;

    if (previous != nullptr)
        document.children.reserve (previous->children.size() + 16);

    Reuse reuse (previous);
    ChildMaker maker;
    std::vector<libtext::RawAttribute> attributes;
    size_t numMade = 0;

    while (! reader.readRootEnd (libtext::kRootType))
    {
        // A previous child is reused when reader.skipChild accepts its line at the current place
        // in the text.
        if (auto same = reuse.find ([&reader] (std::string_view line)
                                    { return reader.skipChild (line); }))
        {
            document.children.push_back (std::move (same));
            continue;
        }

        std::string_view line, type;

        if (! reader.readChild (line, type, attributes))
            return std::nullopt;

        document.children.push_back (maker.make (line, text, type, attributes));
        ++numMade;
    }

    // A root announced with children that yields none is left to the XML parse.
    if (document.children.empty())
        return std::nullopt;

    // A few children changed by another writer get lines of their own rather than keep the whole
    // new file alive.
    if (numMade > 0 && numMade * 2 < document.children.size())
    {
        for (auto& child : document.children)
        {
            if (child->storage == text)
            {
                // The new string is made from the old view before line is pointed at it.
                child->storage = std::make_shared<const std::string> (child->line);
                child->line = *child->storage;
            }
        }
    }

    return document;
}

std::optional<LibraryDocument> readLibraryDocument (const std::shared_ptr<const std::string>& text, const LibraryDocument* previous)
{
    if (auto exact = readExactLibraryDocument (text, previous))
        return exact;

    // The fallback builds each child from the parsed tree, and reuse needs its regenerated line to
    // equal a previous one exactly.
    const auto xml = parseOutsideXml (juce::String::createStringFromData (text->data(), (int) text->size()));
    const auto tree = xml != nullptr ? juce::ValueTree::fromXml (*xml) : juce::ValueTree();

    if (! tree.hasType (lib::kLibrary))
        return std::nullopt;

    LibraryDocument document;
    // The opening is regenerated from the tree rather than copied from the text.
    libtext::appendOpening (document.rootOpening, tree, 0);
    document.children.reserve ((size_t) tree.getNumChildren());
    Reuse reuse (previous);

    for (const auto& child : tree)
    {
        auto line = lineOf (child);

        if (auto same = reuse.find ([&line] (std::string_view previousLine)
                                    { return previousLine == *line; }))
            document.children.push_back (std::move (same));
        else
            document.children.push_back (childFromTree (child, std::move (line)));
    }

    return document;
}

} // namespace kx
