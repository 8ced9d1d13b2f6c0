#pragma once

#include <juce_core/juce_core.h>

#include <cstdio>
#include <cstdlib>
#include <map>
#include <string>
#include <unistd.h>

// A broken promise stops the run; libFuzzer keeps the input that led to it.
inline void require (bool holds, const char* promise)
{
    if (!holds)
    {
        std::fprintf (stderr, "broken promise: %s\n", promise);
        std::abort();
    }
}

// A fresh folder of this process below TMPDIR, removed when the process ends normally.
inline juce::File makeScratchRoot (const char* name)
{
    auto pattern = juce::File::getSpecialLocation (juce::File::tempDirectory)
                       .getChildFile (juce::String (name) + "-XXXXXX")
                       .getFullPathName()
                       .toStdString();
    require (::mkdtemp (pattern.data()) != nullptr, "a scratch folder can be made");

    static juce::File root;
    root = juce::File (juce::String (pattern));
    std::atexit ([] { root.deleteRecursively (false); });
    return root;
}

// Also writes an empty file, which replaceWithData would delete instead.
inline void writeBytes (const juce::File& file, const void* data, size_t size)
{
    file.getParentDirectory().createDirectory();
    file.deleteFile();
    juce::FileOutputStream out (file);
    require (out.openedOk(), "a file can be written in the scratch folder");
    out.write (data, size);
}

inline std::string readBytes (const juce::File& file)
{
    juce::MemoryBlock block;
    file.loadFileAsData (block);
    if (block.isEmpty())
        return {};

    return std::string (static_cast<const char*> (block.getData()), block.getSize());
}

// Everything below a folder: relative path to "dir", "link -> target" or the file's bytes.
// Links are listed, never entered.
using Tree = std::map<juce::String, std::string>;

inline Tree snapshot (const juce::File& root)
{
    Tree tree;

    for (const auto& entry : juce::RangedDirectoryIterator (
             root, true, "*", juce::File::findFilesAndDirectories, juce::File::FollowSymlinks::no))
    {
        auto file = entry.getFile();
        auto path = file.getRelativePathFrom (root);

        if (file.isSymbolicLink())
            tree[path] = "link -> " + file.getLinkedTarget().getFullPathName().toStdString();
        else if (file.isDirectory())
            tree[path] = "dir";
        else
            tree[path] = "file " + readBytes (file);
    }

    return tree;
}

// The part of a tree below one of its folders (given relative to the tree's root), or outside it.
inline Tree subtree (const Tree& tree, const juce::String& folder, bool inside)
{
    Tree part;

    for (const auto& [path, what] : tree)
    {
        auto below = path == folder || path.startsWith (folder + "/");

        if (below == inside)
            part[path] = what;
    }

    return part;
}
