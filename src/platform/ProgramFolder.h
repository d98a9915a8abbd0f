#pragma once

#include <QString>

namespace keyfort {

// The folder of the running program (build tree or portable copy).
QString ProgramFolder();

// A file that ships beside the program: looked up in the program folder first,
// then in the installed data folder (<prefix>/share/keyfort). Returns the path
// in the program folder when neither holds it.
QString FileBesideProgram(const QString& relativePath);

} // namespace keyfort
