/*
 * Reads and writes collection files, XML documents whose tabs are the child elements of one
 * container, and gives access to those tabs. Reading goes from LoadLines, which checks and splits
 * the file, to the document's parser, and Read gathers errors, messages and missing parts into one
 * result instead of throwing. Writing takes the document's lines through JoinLines to SafeFile.
 * The tab functions that take a changeable document create the container when it is absent, while
 * Read leaves it absent.
 */
#include "model/collection.h"

#include "base/exception.h"
#include "model/interpolation2dmodel.h"
#include "xml/xmlUtil.h"

#include <QFile>

#include <cerrno>
#include <charconv>
#include <csignal>
#include <cstring>
#include <memory>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace Collection {

namespace {

// The reader states where it was as "(Zeile <index>, Spalte <column>)", the
// index counting the lines from 0.
int LineOf(const std::string& message) {
    static constexpr std::string_view Marker = "(Zeile ";
    // Searches from the end, so the last marker counts if the message holds several. "(Zeile 4,
    // Spalte 7)" gives 5, a line number counted from 1; 0 means that no position was found.
    const std::size_t at = message.rfind(Marker);
    if (at == std::string::npos) return 0;
    const char* first = message.data() + at + Marker.size();
    int index = 0;
    const auto [end, error] = std::from_chars(first, message.data() + message.size(), index);
    if (error != std::errc() || end == first) return 0;
    return index + 1;
}

// Collects the reader's messages while it exists and puts the previous sink
// back afterwards, also when reading throws.
class TMessageCollector {
public:
    // The sink keeps references to both arguments, so they must outlive the collector.
    // SetMessageSink returns the sink it replaces, which the destructor needs.
    TMessageCollector(const QString& fileName, std::vector<TMessage>& messages)
        : previous_(XML::SetMessageSink([&fileName, &messages](const std::string& text) {
              messages.push_back({fileName, LineOf(text), text});
          })) {}
    ~TMessageCollector() { XML::SetMessageSink(std::move(previous_)); }
    TMessageCollector(const TMessageCollector&) = delete;
    TMessageCollector& operator=(const TMessageCollector&) = delete;

private:
    XML::TMessageSink previous_;
};

} // namespace

// Accepts CR LF, a lone CR and a lone LF, also mixed: "a\r\nb\rc\n" gives a, b and c. Empty lines
// are kept, and empty input gives no lines.
std::vector<std::string> SplitLines(const QByteArray& bytes) {
    std::vector<std::string> lines;
    std::string line;
    for (qsizetype i = 0; i < bytes.size(); ++i) {
        const char c = bytes[i];
        if (c == '\r' || c == '\n') {
            // Skips the LF of a CR LF pair, which would otherwise count as a second, empty line.
            if (c == '\r' && i + 1 < bytes.size() && bytes[i + 1] == '\n') ++i;
            lines.push_back(std::move(line));
            // A moved-from string has an unspecified value, so it is emptied before the next line
            // is gathered.
            line.clear();
        } else {
            line.push_back(c);
        }
    }
    // A last line without a line break still counts.
    if (!line.empty()) lines.push_back(std::move(line));
    return lines;
}

// Every line gets CR LF, the last one too, so a file with other line breaks does not come back
// byte for byte: "a\nb" becomes "a\r\nb\r\n".
QByteArray JoinLines(const std::vector<std::string>& lines) {
    QByteArray bytes;
    for (const std::string& line : lines) {
        bytes.append(line.data(), qsizetype(line.size()));
        bytes.append("\r\n", 2);
    }
    return bytes;
}

std::vector<std::string> LoadLines(const QString& fileName, SafeFile::TIdentity* identity) {
    const std::string name = SafeFile::ToStdBytes(fileName);
    const QByteArray path = SafeFile::ToBytes(fileName);
    // Opened without blocking and checked on the open descriptor: a FIFO
    // would wait for a writer forever, a device such as /dev/zero never ends.
    const int descriptor = ::open(path.constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (descriptor < 0) throw Exception("Cannot open " + name + ": " + std::strerror(errno));
    QFile file;
    // Once this succeeds the QFile owns the descriptor and closes it on every path out, including
    // the throws below.
    if (!file.open(descriptor, QIODevice::ReadOnly, QFileDevice::AutoCloseHandle)) {
        ::close(descriptor);
        throw Exception("Cannot open " + name + ": " + file.errorString().toStdString());
    }
    struct stat status {};
    if (::fstat(descriptor, &status) != 0 || !S_ISREG(status.st_mode))
        throw Exception("Cannot open " + name + ": not a regular file");
    // Taken from the open descriptor, so it describes the very file whose bytes are read, even if
    // the name is given to another file meanwhile.
    if (identity) *identity = SafeFile::IdentityOf(status);
    // Read one byte past the limit so that a file growing meanwhile is caught too.
    const QByteArray bytes = file.read(MaxFileSize + 1);
    if (file.error() != QFileDevice::NoError)
        throw Exception("Cannot read " + name + ": " + file.errorString().toStdString());
    // A file of exactly MaxFileSize bytes still passes.
    if (bytes.size() > MaxFileSize)
        throw Exception("Cannot read " + name + ": larger than " + std::to_string(MaxFileSize) + " bytes");
    return SplitLines(bytes);
}

SafeFile::TIdentity StoreLines(const QString& fileName, const std::vector<std::string>& lines) {
    const QByteArray bytes = JoinLines(lines);
    return SafeFile::WriteWhole(fileName, std::string_view(bytes.constData(), std::size_t(bytes.size())));
}

TReadResult Read(const QString& fileName, XML::TDocument& document) {
    TReadResult result;
    try {
        const std::vector<std::string> lines = LoadLines(fileName, &result.Identity);
        // Lives inside the try block, so the previous sink is back before the catch handler runs.
        const TMessageCollector collector(fileName, result.Messages);
        if (std::string unfinished = document.ReadLines(lines); !unfinished.empty())
            result.Missing.push_back(std::move(unfinished));
    } catch (const std::exception& error) {
        result.Failed = true;
        result.Error = error.what();
    }
    // Looked up without adding a container: reading changes nothing.
    if (const XML::TElement* container = document.FindElement(TabContainerName, 0)) {
        // Counts child elements of any name from 1, skipping other nodes, so the number in the
        // message is the tab's position among all tabs. This also runs after a failed read, on
        // whatever the document holds by then.
        int number = 0;
        for (const auto& child : container->Children()) {
            const XML::TElement* tab = child->AsElement();
            if (!tab) continue;
            ++number;
            if (tab->Name() != "TINTERPOLATION2DIM") continue;
            if (const std::string missing = MissingCells(tab->TextContent()); !missing.empty())
                result.Missing.push_back("tab " + std::to_string(number) + " \"" + Caption(*tab) +
                                         "\": " + missing);
        }
    }
    result.Incomplete = !result.Missing.empty();
    return result;
}

// By default this signal ends the process when a write passes the file size limit; ignored, the
// write fails with EFBIG and can be handled as an error. The setting holds for the whole process.
void IgnoreFileSizeSignal() {
    std::signal(SIGXFSZ, SIG_IGN);
}

SafeFile::TIdentity Write(const QString& fileName, const XML::TDocument& document) {
    return StoreLines(fileName, document.WriteLines());
}

XML::TElement* TabContainer(XML::TDocument& document) {
    if (XML::TElement* container = document.FindElement(TabContainerName, 0)) return container;
    return document.AddChild(std::make_unique<XML::TElement>(TabContainerName));
}

// Not a pure query: it goes through TabContainer and so adds an empty container to a document
// without one. The pointers refer to elements inside the document and must not be deleted by the
// caller.
std::vector<XML::TElement*> TabElements(XML::TDocument& document) {
    std::vector<XML::TElement*> tabs;
    XML::TElement* container = TabContainer(document);
    for (std::size_t index = 0; index < container->ChildCount(); ++index)
        if (XML::TNode* child = container->Child(index); child->Kind() == XML::nkElement)
            tabs.push_back(child->AsElement());
    return tabs;
}

// An absent caption and an empty one are treated alike if GetAttribute gives an empty string for
// both: the element's name stands in.
std::string Caption(const XML::TElement& tab) {
    std::string caption = tab.GetAttribute(CaptionAttribute);
    return caption.empty() ? tab.Name() : caption;
}

// The attribute is set while the element is still owned here; the move then hands it to the
// container, and the returned pointer does not own it.
XML::TElement* AddTab(XML::TDocument& document, const std::string& className, const std::string& caption) {
    auto element = std::make_unique<XML::TElement>(className);
    element->SetAttribute(CaptionAttribute, caption);
    return TabContainer(document)->AddChild(std::move(element));
}

} // namespace Collection
