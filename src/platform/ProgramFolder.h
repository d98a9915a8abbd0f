#pragma once

#include <QString>

namespace keyfort {

// The folder of the running program (build tree or portable copy).
QString ProgramFolder();

// Makes ProgramFolder() answer this folder from now on (an empty text restores
// the real one). For tests, which run the windows inside the test program and
// must not share one program folder.
void SetProgramFolder(const QString& folder);

// The name of the file that marks a portable copy (the installation wizard
// writes it into the copy's folder).
inline constexpr char PortableMarkerName[] = "keyfort.portable";

// A portable copy keeps its database beside itself: one marked by the file
// above, or one running from a removable medium. The build tree and an
// installed program are not.
bool IsPortableCopy();

// A file that ships beside the program: looked up in the program folder first,
// then in the installed data folder (<prefix>/share/keyfort). Returns the path
// in the program folder when neither holds it.
QString FileBesideProgram(const QString& relativePath);

// A library of the program loaded at run time: looked up in the program folder
// first, then in the installed library folder (<prefix>/<libdir>/keyfort).
// Returns the path in the program folder when neither holds it.
QString LibraryBesideProgram(const QString& fileName);

// The database that a portable installation names in its marker file beside the
// program (a "Database=" line, written by the installation wizard); empty when
// there is no marker, it names none, or the file is missing.
QString PortableDatabaseFile();

} // namespace keyfort
