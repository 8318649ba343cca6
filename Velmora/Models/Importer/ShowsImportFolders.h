// The import list as importers see it: new folders show at once, failed empty ones go again. Main thread.
#pragma once

#include <memory>

namespace vlm {

class ImportFolder;

class ShowsImportFolders {
public:
    virtual ~ShowsImportFolders() = default;
    virtual void add(std::shared_ptr<ImportFolder> importFolder) = 0;
    // Removes the folders with the same id.
    virtual void remove(std::shared_ptr<ImportFolder> importFolder) = 0;
};

} // namespace vlm
