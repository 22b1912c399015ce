// The collection file: bytes on disk <-> the collection document. Lines end at
// CR LF, a lone LF or a lone CR when read and are written each followed by
// CR LF, without byte-order mark or declaration. The envelope is the first
// GUITABS element (the tab container); each element child of it is one tab,
// whose attribute "name" is the tab's caption. Content the program does not
// know stays in the document and is written back. A save goes to a new file
// that replaces the old one only when every byte reached the disk. File names
// are byte names (SafeFile). No widgets; single-threaded.
#pragma once

#include "model/safefile.h"

#include <QByteArray>
#include <QString>

#include <string>
#include <vector>

namespace XML {
class TDocument;
class TElement;
} // namespace XML

namespace Collection {

// Name of the tab container element and the tab elements' caption attribute.
inline constexpr const char* TabContainerName = "GUITABS";
inline constexpr const char* CaptionAttribute = "name";

// One message of the reader about a collection file. Line is the 1-based line
// of the file the reader had reached, 0 when the message names none.
struct TMessage {
    QString FileName;
    int Line = 0;
    std::string Text;
};

// What reading a collection file gave besides the document's content.
struct TReadResult {
    // The reader's messages in the order they were raised.
    std::vector<TMessage> Messages;
    // Set when the file could not be loaded or the reader stopped early; the
    // document then holds what was read up to that point.
    bool Failed = false;
    // The error text of a failure.
    std::string Error;
    // Set when the file was read to its end but holds less than it promises:
    // it ends inside a tag or with elements still open (cut off), or a 2D
    // tab's table has fewer cells than its headers promise. What was read is
    // in the document; saving over the file would lose the rest.
    bool Incomplete = false;
    // What is missing, one text per finding.
    std::vector<std::string> Missing;
    // The file as it was read (Exists is false when it could not be opened).
    SafeFile::TIdentity Identity;
};

// The lines of file bytes; a line ends at CR LF, a lone LF or a lone CR, and a
// break at the very end does not start another line.
std::vector<std::string> SplitLines(const QByteArray& bytes);
// The bytes of a file of these lines, each followed by CR LF.
QByteArray JoinLines(const std::vector<std::string>& lines);

// The largest collection file read; a larger one raises Exception.
inline constexpr qint64 MaxFileSize = qint64(256) << 20;

// The lines of a text file; `identity`, when given, receives the identity of
// the file read. A missing or unreadable file, one that is not a regular file
// (FIFO, device, directory) or one above MaxFileSize raises Exception;
// nothing blocks.
std::vector<std::string> LoadLines(const QString& fileName, SafeFile::TIdentity* identity = nullptr);
// Replaces the file by the lines (SafeFile::WriteWhole), so that a failed
// save leaves the old file as it was. Raises Exception, saying why, when the
// file cannot be written; returns the identity of the file written.
SafeFile::TIdentity StoreLines(const QString& fileName, const std::vector<std::string>& lines);

// Empties the document and fills it from the file. The reader's messages come
// back to the caller (they do not reach the program's message sink). Nothing
// is thrown; see TReadResult. The caller resets the change flags.
TReadResult Read(const QString& fileName, XML::TDocument& document);
// Makes a write beyond the process's file-size limit fail with an error
// instead of ending the process by SIGXFSZ. The program calls it at start-up.
void IgnoreFileSizeSignal();
// Writes the document to the file (see StoreLines); raises Exception when
// the file cannot be written.
SafeFile::TIdentity Write(const QString& fileName, const XML::TDocument& document);

// The tab container of the document: the first GUITABS element in document
// order; one is added at the top level when there is none.
XML::TElement* TabContainer(XML::TDocument& document);
// The tab elements, in order: the element children of the container.
std::vector<XML::TElement*> TabElements(XML::TDocument& document);
// A tab's caption: its attribute name, else the element's name.
std::string Caption(const XML::TElement& tab);
// Adds a tab element named after the tab class, with its caption, at the end
// of the container.
XML::TElement* AddTab(XML::TDocument& document, const std::string& className, const std::string& caption);

} // namespace Collection
