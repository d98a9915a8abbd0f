#pragma once

#include <QString>

namespace keyfort {

// Asks for a folder. Starts at folder (or at the last folder chosen when folder
// is empty), shows only what lies below rootFolder when one is given, and opens
// where the user left the previous folder dialog. On a choice, folder receives
// it and true is returned; on cancel folder is left as it was.
bool SelectFolder(const QString& caption, const QString& prompt, const QString& rootFolder,
                  bool newFolderButton, QString& folder);

} // namespace keyfort
