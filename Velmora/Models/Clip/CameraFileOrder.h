// Recording order of camera files: every GoPro-named file first, by file number (the counter wrapping from 9999
// to 0001 taken into account) and then chapter; every other file after them, by name. One order for the import
// picker, the import splitter, new and merged projects and the editor's re-sort.
#pragma once

#include "Velmora/Models/Clip/Clip.h"
#include "Velmora/Models/Importer/ImportFile.h"

#include <cstddef>
#include <optional>
#include <string>
#include <vector>

namespace vlm {

// Positions of `names` (each a file name, folders already dropped) in recording order. A total order: a set whose
// numbers span the wrap puts those more than 9900 above the lowest first (recorded before the counter started
// again). Equal keys keep their input order.
std::vector<std::size_t> cameraFileOrder(const std::vector<std::string>& names);

// The base name of a file name: without its extension (".tar.gz" and the like count as one).
std::string fileBaseName(const std::string& name);

template <class T, class NameOf>
std::vector<T> sortedByFileName(const std::vector<T>& items, NameOf nameOf) {
    std::vector<std::string> names;
    names.reserve(items.size());
    for (const auto& item : items)
        names.push_back(nameOf(item));
    std::vector<T> sorted;
    sorted.reserve(items.size());
    for (const auto i : cameraFileOrder(names))
        sorted.push_back(items[i]);
    return sorted;
}

std::vector<ImportFileRef> sortedByFileName(const std::vector<ImportFileRef>& files);
ClipList sortedByFileName(const ClipList& clips);

} // namespace vlm
