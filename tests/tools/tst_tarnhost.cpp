// tarnhost as a user meets it: exit codes and messages for bad usage and
// runtime errors, which lines of a CSV drawing are reported and skipped, the
// plugin information, and the SVG picture checked against the tree that the
// same entries build. Every case runs under each locale setting of the
// global data: the program must print the same in all of them.

#include "AddressSanitizer.h"
#include "CsvDrawing.h"
#include "Drawing.h"
#include "Format.h"
#include "OutputFile.h"
#include "TreeSvg.h"

#include "index/ZSpatialIndexProDiagnostics.h"

#include <QBuffer>
#include <QProcess>
#include <QProcessEnvironment>
#include <QRegularExpression>
#include <QScopeGuard>
#include <QDir>
#include <QTemporaryDir>
#include <QThread>
#include <QXmlStreamReader>
#include <QtEndian>
#include <QtTest>

#include <algorithm>
#include <cerrno>
#include <cfloat>
#include <cmath>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <functional>
#include <grp.h>
#include <map>
#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <sys/xattr.h>
#include <unistd.h>

namespace {

// What one run of a program leaves for a test to judge. exitCode stays -1, with both texts empty,
// when the run timed out or was ended by a signal. No expected code in this class is -1, so a test
// that names its code fails on such a run instead of taking it for a refusal.
struct Result {
    int exitCode = -1;
    QString out;
    QString err;
};

// The environment without any locale variable, then the given ones.
QProcessEnvironment localeEnvironment(const QStringList& variables) {
    // Starts from the system's environment rather than from an empty one, so that the search paths
    // and whatever else the child needs reach it unchanged and two rows differ in their locale
    // alone.
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    for (const QString& name : environment.keys()) {
        // LC_ALL has to go as well as the narrower names, because it overrides them: left in
        // place, it would make a row that sets LANG or LC_NUMERIC test the locale of the machine
        // instead.
        if (name == QLatin1String("LANG") || name == QLatin1String("LANGUAGE") ||
            name.startsWith(QLatin1String("LC_")))
            environment.remove(name);
    }
    // Split at the first equals sign: "LC_ALL=C.UTF-8" gives the name LC_ALL and the value
    // C.UTF-8. The second section runs to the end of the text, so a value may hold further equals
    // signs.
    for (const QString& variable : variables)
        environment.insert(variable.section(QLatin1Char('='), 0, 0),
                           variable.section(QLatin1Char('='), 1));
    return environment;
}

// Before the program starts, and once it runs (to feed it), when given; the
// program when not tarnhost.
struct Feed {
    // Runs in the test's process before start(), the last moment at which redirections, a working
    // directory or a child process modifier still take effect.
    std::function<void(QProcess&)> beforeStart;
    // Called once the child has started, and before the wait for its end. It has to return by
    // itself: while it runs, the two-minute limit of the run is not yet counting.
    std::function<void(QProcess&)> whileRunning;
    // Empty means the program of the build, TARNHOST_PROGRAM. A test sets it to run the variant
    // that works with a named temporary file.
    QString program;
};

// The common path of the runs that are waited for: the environment, the beforeStart hook, the
// start, the whileRunning hook, the wait, then both streams read whole. The overload below adds
// the current locale row; a test that must compare two locales calls this one with an environment
// of its own.
Result runTarnhost(const QStringList& arguments, const QProcessEnvironment& environment,
                   const Feed& feed = Feed()) {
    QProcess process;
    process.setProcessEnvironment(environment);
    if (feed.beforeStart)
        feed.beforeStart(process);
    process.start(feed.program.isEmpty() ? QStringLiteral(TARNHOST_PROGRAM) : feed.program,
                  arguments);
    // Waiting for the start first means that the hook is not called for a program that could not
    // be started. The failure then shows as exit code -1 from the wait below.
    if (feed.whileRunning && process.waitForStarted())
        feed.whileRunning(process);
    Result result;
    // Two minutes, then the run counts as failed with the default Result. The QProcess destructor
    // kills a child that still runs, so a hanging program does not outlive its test.
    if (!process.waitForFinished(120000) || process.exitStatus() != QProcess::NormalExit)
        return result;
    result.exitCode = process.exitCode();
    // Decoded as UTF-8 whatever locale the child was given, since the program is expected to print
    // the same bytes in all of them. Decoding by the locale would hide a difference or invent one.
    result.out = QString::fromUtf8(process.readAllStandardOutput());
    result.err = QString::fromUtf8(process.readAllStandardError());
    return result;
}

// Under the locale variables of the current global data row.
Result runTarnhost(const QStringList& arguments, const Feed& feed = Feed()) {
    // Reads the row that initTestCase_data() set up, so this overload works only while a test
    // function of the class is running.
    QFETCH_GLOBAL(QStringList, localeVariables);
    return runTarnhost(arguments, localeEnvironment(localeVariables), feed);
}

// The program run with arguments as bytes, which QProcess would take as text
// and encode: the child starts it itself, in the environment of the current
// locale row, standard input from the file standardInput names when given.
Result runTarnhostWithBytes(const QList<QByteArray>& arguments,
                            const QByteArray& standardInput = QByteArray()) {
    QFETCH_GLOBAL(QStringList, localeVariables);
    const QStringList variables = localeEnvironment(localeVariables).toStringList();
    // Owns the bytes that argv points into. It is complete before the first pointer is taken and
    // is not changed afterwards; an append after that could move the arrays and leave argv
    // dangling.
    QList<QByteArray> storage{QByteArrayLiteral(TARNHOST_PROGRAM)};
    storage += arguments;
    std::vector<char*> argv;
    // By non-const reference: data() then detaches and returns the buffer of the element in
    // storage itself. A loop over copies would collect pointers to strings that die at the end of
    // each pass.
    for (QByteArray& argument : storage)
        argv.push_back(argument.data());
    // execve() finds the end of the arguments by this null pointer; the environment array gets the
    // same ending below.
    argv.push_back(nullptr);
    QList<QByteArray> environmentStorage;
    for (const QString& variable : variables)
        environmentStorage << variable.toUtf8();
    std::vector<char*> envp;
    for (QByteArray& variable : environmentStorage)
        envp.push_back(variable.data());
    envp.push_back(nullptr);
    Feed feed;
    // The lambdas hold references to the arrays of this function. That works because runTarnhost()
    // at the end returns only after the child has finished or been given up, while the arrays
    // still live.
    feed.beforeStart = [&](QProcess& process) {
        // Runs in the child between fork and exec, where little more than system calls is allowed.
        // That is why the argument and environment arrays are built beforehand and nothing is
        // allocated here.
        process.setChildProcessModifier([&] {
            if (!standardInput.isEmpty()) {
                const int fd = ::open(standardInput.constData(), O_RDONLY);
                // The two exit codes tell the failures apart in a test's output: 125 when standard
                // input could not be set up, 127 when the program could not be started. No test
                // expects either.
                if (fd < 0 || ::dup2(fd, STDIN_FILENO) < 0)
                    ::_exit(125);
            }
            ::execve(argv[0], argv.data(), envp.data());
            ::_exit(127);
        });
    };
    // The empty argument list and the system environment are placeholders: the modifier replaces
    // the child by execve() or ends it, so QProcess never gets to its own start of the program.
    return runTarnhost({}, QProcessEnvironment::systemEnvironment(), feed);
}

// The names in a folder as bytes, sorted, apart from . and ..
QList<QByteArray> namesIn(const QByteArray& folder) {
    // Goes through readdir() because QDir would decode the names, and a name that is not UTF-8
    // could not be compared byte for byte. A folder that cannot be opened gives an empty list.
    QList<QByteArray> names;
    if (DIR* d = ::opendir(folder.constData())) {
        while (const dirent* entry = ::readdir(d)) {
            const QByteArray name(entry->d_name);
            if (name != "." && name != "..")
                names << name;
        }
        ::closedir(d);
    }
    // readdir() promises no order, and the tests compare with a fixed list.
    std::sort(names.begin(), names.end());
    return names;
}

// The content of the file of that name, read by its bytes.
QByteArray contentOfBytes(const QByteArray& name) {
    QByteArray content;
    const int fd = ::open(name.constData(), O_RDONLY | O_CLOEXEC);
    // A marker instead of an empty result, so that a missing file is not mistaken for an empty one
    // and a failed comparison shows the cause.
    if (fd < 0)
        return "(unreadable)";
    char chunk[65536];
    // Reads until the end of the file, where read() returns 0, or until an error, where it returns
    // -1. After an error the content holds what came before it.
    for (ssize_t n; (n = ::read(fd, chunk, sizeof chunk)) > 0;)
        content.append(chunk, n);
    ::close(fd);
    return content;
}

// The value of the extended attribute name of path; null when it has none.
QByteArray attributeOf(const QString& path, const char* name) {
    const QByteArray file = QFile::encodeName(path);
    // The first call passes no buffer and so asks for the size alone; the second fetches the value
    // into a buffer of that size.
    const ssize_t size = ::getxattr(file.constData(), name, nullptr, 0);
    if (size < 0)
        return QByteArray();
    QByteArray value(size, Qt::Uninitialized);
    const ssize_t n = ::getxattr(file.constData(), name, value.data(), std::size_t(size));
    // The second call can fail as well, for instance when the attribute has gone in between. Its
    // -1 becomes a length of 0, and an answer shorter than announced cuts off the uninitialized
    // rest.
    value.truncate(std::max<ssize_t>(n, 0));
    return value;
}

// The names of the extended attributes of path, sorted.
QList<QByteArray> attributeNamesOf(const QString& path) {
    const QByteArray file = QFile::encodeName(path);
    // 64 KiB is the most that Linux hands out for one list of names, so a single call is enough
    // and the size need not be asked first.
    QByteArray list(65536, Qt::Uninitialized);
    const ssize_t n = ::listxattr(file.constData(), list.data(), std::size_t(list.size()));
    list.truncate(std::max<ssize_t>(n, 0));
    // The kernel writes the names one after another, each closed by a zero byte: "a\0b\0" splits
    // into "a", "b" and an empty piece after the last zero, which the next line removes. A failed
    // call leaves an empty list.
    QList<QByteArray> names = list.split('\0');
    names.removeAll(QByteArray());
    std::sort(names.begin(), names.end());
    return names;
}

// A POSIX ACL as the kernel keeps it in system.posix_acl_access (and
// _default): the owner rw, the user user rw, the owning group r, the mask rw,
// others r; entries sorted by tag, little-endian, as setfacl writes them.
QByteArray aclGivingUser(uid_t user) {
    struct Entry {
        quint16 tag;
        quint16 permissions;
        quint32 id;
    };
    // Only the entry for the named user carries an id; the other four hold this value in its
    // place.
    constexpr quint32 noId = 0xffffffff;
    // The permissions are sums of read 4 and write 2, so 6 is rw and 4 is r. The mask of 6
    // matters: it limits what the named user gets, and with 4 there the entry for the user would
    // give reading only.
    const Entry entries[] = {{0x01, 6, noId},
                             {0x02, 6, quint32(user)},
                             {0x04, 4, noId},
                             {0x10, 6, noId},
                             {0x20, 4, noId}};
    QByteArray acl;
    // Writes as many bytes as the type of the argument has, which is why the version is passed as
    // quint32. The result is 4 bytes of version and five entries of 2 + 2 + 4 bytes, 44 in all.
    const auto append = [&](auto value) {
        value = qToLittleEndian(value);
        acl.append(reinterpret_cast<const char*>(&value), sizeof value);
    };
    append(quint32(2)); // the format's version
    for (const Entry& entry : entries) {
        append(entry.tag);
        append(entry.permissions);
        append(entry.id);
    }
    return acl;
}

// A report with its measured times and rates blanked out.
QString withoutTimings(QString report) {
    // A space, a number, a space and a unit such as us, ms, s or M/s. The look-ahead keeps words
    // apart from units: "3 segments" is left alone although it begins like "3 s".
    static const QRegularExpression measured(
        QStringLiteral(" +[0-9.]+ (?:[kMG]?/s|[nmu]?s)(?![A-Za-z])"));
    // The spaces before the number go with it, because the padding of a column depends on the
    // number's width: "   9.9 us" and "  10.2 us" both become " #", and two reports compare equal
    // although their timings differ.
    return report.replace(measured, QStringLiteral(" #"));
}

// True only when the file could be opened and took the whole content. An existing file is emptied
// and written in place, so it keeps its permissions and owner, which svgReplacesRegularFile()
// relies on. The QFile closes on return, before a program started next reads it.
bool writeFile(const QString& path, const QByteArray& content) {
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(content) == content.size();
}

// The tree that the index builds from these entries, added in this order
// or, packed, given to one load().
ZSpatialIndexPro::Tree::Statistics statisticsOf(const std::vector<tarnhost::Entry>& entries,
                                                bool packed = false) {
    // Gives the expected figures for a report or a picture. The shape of the tree depends on how
    // it was filled, so the entries go in by the same way as in the program under test: one at a
    // time in drawing order, or collected and handed over in one load().
    ZSpatialIndexPro index;
    QList<ZSpatialIndexProObject> records;
    for (const tarnhost::Entry& e : entries) {
        if (packed)
            records.append(ZSpatialIndexProObject(e.x1, e.y1, e.x2, e.y2, e.id, e.pos));
        else
            index.addToIndex(e.id, e.pos, e.x1, e.y1, 0.0, e.x2, e.y2, 0.0);
    }
    if (packed)
        index.load(records);
    return index.spatialTree().statistics();
}

// What a picture holds: rectangles per level group, rectangles outside any
// level group, entry outlines, and all its text.
struct Picture {
    // Empty for well-formed XML. A file that cannot be opened is reported here too, so a test
    // needs one check for both.
    QString xmlError;
    // Keyed by the number in the id of the group. The map is sorted, so its first key is the
    // lowest level drawn and its last key the highest, which pictureMatchesTree() uses.
    std::map<int, int> rectsPerLevel;
    int strayRects = 0;
    int entryOutlines = 0;
    // A line break follows each piece of text, so a search does not find words that come from two
    // neighbouring elements.
    QString text;
};

// One pass over the XML with a stack of open groups. What a rectangle or a path counts as depends
// on the innermost group around it, so the counts are right only while each opening g pushes one
// name and each closing g takes one off.
Picture readPicture(QIODevice& device) {
    Picture picture;
    QXmlStreamReader xml(&device);
    QStringList groups; // ids of the open <g> elements
    while (!xml.atEnd()) {
        xml.readNext();
        if (xml.isStartElement()) {
            const QString name = xml.name().toString();
            if (name == QLatin1String("g")) {
                // A group without an id pushes an empty string. Skipping it would unbalance the
                // stack when its end tag comes.
                groups << xml.attributes().value(QLatin1String("id")).toString();
            } else if (name == QLatin1String("rect")) {
                const QString group = groups.isEmpty() ? QString() : groups.last();
                // "level-3" without its first six characters is 3, the key under which the
                // rectangle is counted. A rectangle directly in the document has an empty group
                // name and so counts as stray.
                if (group.startsWith(QLatin1String("level-")))
                    ++picture.rectsPerLevel[group.mid(6).toInt()];
                else
                    ++picture.strayRects;
            } else if (name == QLatin1String("path") && !groups.isEmpty() &&
                       groups.last() == QLatin1String("entries")) {
                // One path element may draw many entries. Each outline begins with an absolute
                // move, so the capital letters M in the path data count them: "M1 2h3v4M5 6h7v8"
                // holds two.
                picture.entryOutlines +=
                    int(xml.attributes().value(QLatin1String("d")).count(QLatin1Char('M')));
            }
        } else if (xml.isEndElement() && xml.name() == QLatin1String("g")) {
            // The stack cannot be empty here: the reader turns an end tag without its start tag
            // into an error instead of an end element.
            groups.removeLast();
        } else if (xml.isCharacters()) {
            picture.text += xml.text().toString() + QLatin1Char('\n');
        }
    }
    // The loop also ends at a syntax error, with counts from the part before it. Tests therefore
    // look at xmlError before they trust the numbers.
    if (xml.hasError())
        picture.xmlError =
            QStringLiteral("line %1: %2").arg(xml.lineNumber()).arg(xml.errorString());
    return picture;
}

Picture readPicture(const QString& path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        Picture picture;
        picture.xmlError = file.errorString();
        return picture;
    }
    return readPicture(file);
}

// Taken by value because QBuffer wants a pointer to an array it may change; the copy lives as long
// as the buffer that reads it.
Picture readPicture(QByteArray svg) {
    QBuffer buffer(&svg);
    buffer.open(QIODevice::ReadOnly);
    return readPicture(buffer);
}

// The names in a directory, apart from . and ..: what a run left behind.
QStringList entriesOf(const QString& path) {
    // Hidden and System are needed for what the tests look for: a temporary file whose name starts
    // with a point, FIFOs, sockets, device nodes and links to nothing. The names come sorted; a
    // folder that does not exist gives an empty list.
    return QDir(path).entryList(QDir::AllEntries | QDir::Hidden | QDir::System |
                                QDir::NoDotAndDotDot);
}

// The kind of file at path (not following a symbolic link): S_IFREG, S_IFCHR, ...; 0 when none.
mode_t fileKind(const QString& path, dev_t* device = nullptr) {
    struct stat status;
    // lstat() and not stat(): a link that was replaced by a regular file has to show as S_IFREG,
    // and following it would give the kind of its target in both cases.
    if (::lstat(QFile::encodeName(path).constData(), &status) != 0)
        return 0;
    // The device the node stands for, not the one that holds the file. The caller's variable is
    // left untouched when nothing is at the path.
    if (device)
        *device = status.st_rdev;
    return status.st_mode & S_IFMT;
}

// A listening UNIX socket bound at path; its descriptor, or -1.
int bindSocket(const QString& path) {
    const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un address = {};
    address.sun_family = AF_UNIX;
    const QByteArray name = QFile::encodeName(path);
    // Equality is refused too: the name may fill the array up to its last byte but one, so that a
    // zero from the initialization above ends it.
    if (fd < 0 || std::size_t(name.size()) >= sizeof address.sun_path)
        return -1;
    std::memcpy(address.sun_path, name.constData(), std::size_t(name.size()));
    // bind() creates the node in the file system and fails when something is at the path already.
    // The node also stays when the descriptor is closed, so callers unlink the path before they
    // come here.
    if (::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
        ::close(fd);
        return -1;
    }
    return fd;
}

// Whether another user can run the program: every folder above it and the
// program itself open to others.
bool programOpenToOthers() {
    // Made absolute so that the walk upwards ends at "/". The program starts the walk, then come
    // its folder, that folder's parent and so on.
    QString path = QFileInfo(QStringLiteral(TARNHOST_PROGRAM)).absoluteFilePath();
    for (;;) {
        struct stat status;
        // For a folder the execute bit is the right to pass through it. One folder closed to
        // others is enough to make the program unreachable for them, whatever its own mode is.
        if (::stat(QFile::encodeName(path).constData(), &status) != 0 ||
            !(status.st_mode & S_IXOTH))
            return false;
        // Compared after the check above, so the root folder itself is examined as well before the
        // answer is yes.
        if (path == QLatin1String("/"))
            return true;
        path = QFileInfo(path).path();
    }
}

// Gives the reason why a test cannot start the program as nobody, or an empty text when it can;
// callers pass the reason to QSKIP.
QString cannotRunAsNobody() {
    if (::geteuid() != 0)
        return QStringLiteral("only root starts a program as another user");
    if (!programOpenToOthers())
        return QStringLiteral("the build tree is closed to other users");
    return QString();
}

// Why a device node cannot be made here; empty when it can. Only root makes them.
QString cannotMakeDevices() {
    if (::geteuid() != 0)
        return QStringLiteral("device nodes are made with mknod, which needs root");
    return QString();
}

// Writes content into the FIFO at path once a reader has opened it (up to a
// minute), then closes it; false when no reader came or a write failed.
bool writeIntoFifo(const QString& path, const QByteArray& content) {
    const QByteArray name = QFile::encodeName(path);
    int fd = -1;
    // 6000 attempts with 10 ms between them make the minute. A program that stops before it opens
    // its input thus ends the wait instead of blocking the test for good.
    for (int attempt = 0; attempt < 6000 && fd < 0; ++attempt) {
        // Without O_NONBLOCK this open would block until a reader comes. With it, the call fails
        // with ENXIO as long as there is none, and that is the one error worth another attempt.
        fd = ::open(name.constData(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
        if (fd < 0 && errno != ENXIO)
            return false;
        if (fd < 0)
            QThread::msleep(10);
    }
    // Clears O_NONBLOCK once the reader is there. Otherwise a write into a full pipe would fail
    // with EAGAIN, and a drawing larger than the pipe's buffer could not be fed through.
    if (fd < 0 || ::fcntl(fd, F_SETFL, 0) != 0)
        return false;
    // write() may take less than it is given; done counts what has gone through, and the next call
    // starts there.
    for (qsizetype done = 0; done < content.size();) {
        const ssize_t n =
            ::write(fd, content.constData() + done, std::size_t(content.size() - done));
        if (n < 0) {
            ::close(fd);
            return false;
        }
        done += n;
    }
    // Closing the last writer is what the reader sees as the end of its input.
    return ::close(fd) == 0;
}

// The marker for a file that cannot be opened makes a comparison with the old content fail visibly
// when the file has disappeared.
QByteArray contentOf(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("(unreadable)");
}

// The owner of path (not following a symbolic link); -1 when there is none.
qint64 ownerOf(const QString& path) {
    struct stat status;
    if (::lstat(QFile::encodeName(path).constData(), &status) != 0)
        return -1;
    // Widened to 64 bits, so that -1 for a missing file cannot equal a user id, which is an
    // unsigned 32-bit number.
    return qint64(status.st_uid);
}

// Used as user and as group, both for the child's identity and for the owner of the files the
// tests prepare, so that files given to this id really belong to the user who runs the program.
constexpr uid_t nobodyId = 65534;

// The program started as the unprivileged user nobody, with no other groups.
void startAsNobody(QProcess& process) {
    process.setChildProcessModifier([] {
        // The order matters: once setuid() has given up root, the process may no longer change its
        // groups. A step that fails ends the child with 125, so the program does not run with more
        // rights than the test means to give it.
        if (::setgroups(0, nullptr) != 0 || ::setgid(nobodyId) != 0 || ::setuid(nobodyId) != 0)
            ::_exit(125);
    });
}

// A small tmpfs mounted at a path while it lives, when the system permits it.
class SmallFileSystem {
public:
    // The path is kept as bytes because the destructor needs it again. A failed mount is not an
    // error of the test: mounted stays false, why says the reason, and the caller skips.
    explicit SmallFileSystem(const QString& at) : path(QFile::encodeName(at)) {
        mounted = QDir().mkpath(at) && ::mount("tmpfs", path.constData(), "tmpfs",
                                               MS_NOSUID | MS_NODEV, "size=64k") == 0;
        if (!mounted)
            why = QString::fromLocal8Bit(std::strerror(errno));
    }
    // MNT_DETACH takes the mount out of the tree even while a file in it is still open. It has to
    // be gone before the temporary folder around it is removed.
    ~SmallFileSystem() {
        if (mounted)
            ::umount2(path.constData(), MNT_DETACH);
    }
    // A copy would unmount the same path a second time when it is destroyed.
    SmallFileSystem(const SmallFileSystem&) = delete;
    SmallFileSystem& operator=(const SmallFileSystem&) = delete;

    bool mounted = false;
    QString why; // when not mounted

private:
    QByteArray path;
};

// A grid of small boxes, few enough for every node to be drawn.
QByteArray gridCsv(int columns, int rows) {
    // The box in column c and row r spans x from 10c to 10c + 4 and y from 7r to 7r + 3, so
    // neighbours stay 6 and 4 apart and no two touch. The first line is a comment, so the number
    // of entries is columns times rows.
    QByteArray csv("# id,pos,x1,y1,x2,y2\n");
    int id = 0;
    for (int r = 0; r < rows; ++r) {
        // id goes on counting across rows and makes each box an entity of its own: in a grid of 40
        // columns, row 1 starts with id 40.
        for (int c = 0; c < columns; ++c, ++id)
            csv += QByteArray::number(id) + ",0," + QByteArray::number(c * 10) + ',' +
                   QByteArray::number(r * 7) + ',' + QByteArray::number(c * 10 + 4) + ',' +
                   QByteArray::number(r * 7 + 3) + '\n';
    }
    return csv;
}

} // namespace

// Qt Test calls the slots in the order of their declaration, each test once per global row of
// initTestCase_data() and, within it, once per row of its own data function. The tests share one
// temporary folder, so a file made in one row is still there in the next; tests that count what a
// run leaves behind mostly make a folder of their own.
class TestTarnhost : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void initTestCase_data();
    void initTestCase();
    void badUsage_data();
    void badUsage();
    void help_data();
    void help();
    void runtimeErrors_data();
    void runtimeErrors();
    void info();
    void badLinesReportedAndSkipped();
    void numberRule_data();
    void numberRule();
    void manyBadLinesCounted();
    void pictureMatchesTree_data();
    void pictureMatchesTree();
    void sameOutputAsUnderUtf8_data();
    void sameOutputAsUnderUtf8();
    void inputKinds_data();
    void inputKinds();
    void inputRefused_data();
    void inputRefused();
    void svgIntoCharacterDevice_data();
    void svgIntoCharacterDevice();
    void svgIntoFifo();
    void svgReaderGoesAway();
    void svgRefusedBeforeTheRun_data();
    void svgRefusedBeforeTheRun();
    void svgReplacesRegularFile();
    void svgNeverTheInput_data();
    void svgNeverTheInput();
    void svgRefusedAsTheUserWould_data();
    void svgRefusedAsTheUserWould();
    void svgThroughLinkInStickyFolder_data();
    void svgThroughLinkInStickyFolder();
    void svgToStandardOutput();
    void svgThroughDevStdout();
    void reportWriteFails_data();
    void reportWriteFails();
    void outOfMemoryReported();
    void svgOnFullFileSystem();
    void svgNothingLeftWhenKilled();
    void svgKeepsAttributes_data();
    void svgKeepsAttributes();
    void svgTemporaryRemovedOnSignal_data();
    void svgTemporaryRemovedOnSignal();
    void svgWithoutUnnamedFilesInterrupted();
    void fileNamesAreBytes();
    void inputIsOutputRefused_data();
    void inputIsOutputRefused();
    void pictureIsUpright();
    void nearestRowSaysWhatItCounts();
    void pairsRowsCountThePairs();
    void entityAndClearanceRows();
    void durations_data();
    void durations();

private:
    // run on the grid, no queries, the picture written to svg.
    QStringList gridPictureRun(const QString& svg) const {
        // Zero queries leave the parts these tests are about, filling and drawing. The grid is
        // small enough for each node to appear, so "Every node is drawn" serves as the sign of a
        // complete picture.
        return {QStringLiteral("run"),
                QStringLiteral("--input"),
                dir.filePath(QStringLiteral("grid.csv")),
                QStringLiteral("--queries"),
                QStringLiteral("0"),
                QStringLiteral("--svg"),
                svg};
    }

    // Lives as long as the test object and is removed with it. grid.csv in it is read by many
    // tests, which therefore must not write to it.
    QTemporaryDir dir;
};

// Global data: five rows here mean that each test below runs five times over. The column's name is
// what QFETCH_GLOBAL asks for in runTarnhost() and runTarnhostWithBytes().
void TestTarnhost::initTestCase_data() {
    QTest::addColumn<QStringList>("localeVariables");
    QTest::newRow("LC_ALL=C") << QStringList{"LC_ALL=C"};
    QTest::newRow("LC_ALL=C.UTF-8") << QStringList{"LC_ALL=C.UTF-8"};
    QTest::newRow("no locale variables") << QStringList{};
    // Number formatting and the other categories get different locales here, which a program that
    // looks at just one of the variables would get wrong.
    QTest::newRow("LANG=POSIX, LC_NUMERIC=C.UTF-8")
        << QStringList{"LANG=POSIX", "LC_NUMERIC=C.UTF-8"};
    // A locale this machine lacks: the C locale for every category.
    QTest::newRow("LANG names a missing locale") << QStringList{"LANG=tarn_XX.UTF-8"};
}

void TestTarnhost::initTestCase() {
    QVERIFY(dir.isValid());
    // 40 columns by 30 rows are 1,200 entries, the number nearestRowSaysWhatItCounts() expects to
    // find.
    QVERIFY(writeFile(dir.filePath(QStringLiteral("grid.csv")), gridCsv(40, 30)));
    // A comment, an empty line and one line with too few fields: the first two are not counted as
    // bad, so the message about this file speaks of one bad line.
    QVERIFY(writeFile(dir.filePath(QStringLiteral("nothing.csv")), "# only a comment\n\n1,2,3\n"));
}

// Each message is a piece of what standard error must hold. Those that end in a line break also
// pin the end of the line: nothing may follow the name of the option, such as the value in
// "--bogus=3".
void TestTarnhost::badUsage_data() {
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<QString>("message");

    QTest::newRow("no command") << QStringList{} << "no command given";
    QTest::newRow("unknown command") << QStringList{"draw"} << "unknown command 'draw'";
    QTest::newRow("unknown general option")
        << QStringList{"--frobnicate"} << "unknown option '--frobnicate'\n";
    QTest::newRow("unknown run option")
        << QStringList{"run", "--bogus"} << "unknown option '--bogus'\n";
    QTest::newRow("unknown option with a value")
        << QStringList{"run", "--bogus=3"} << "unknown option '--bogus'\n";
    QTest::newRow("unknown option, one dash")
        << QStringList{"run", "-q"} << "unknown option '-q'\n";
    // The letter h is known, as run -h shows in help_data(), and q is not. The unknown letter has
    // to win: the command is refused instead of printing the help.
    QTest::newRow("unknown letter in a group")
        << QStringList{"run", "-hq"} << "unknown option '-q' in '-hq'\n";
    QTest::newRow("unknown option with an escape character")
        << QStringList{"run", "--b\x1b[2Jx"} << "unknown option '--b\\x1b[2Jx'\n";
    QTest::newRow("option of run given to info")
        << QStringList{"info", "--svg", "x.svg"} << "unknown option '--svg'\n";
    QTest::newRow("queries not a number")
        << QStringList{"run", "--queries", "many"} << "--queries expects a whole number";
    // "-5" looks like an option but stands where --queries takes its value, so the complaint is
    // about the number and not about an unknown option.
    QTest::newRow("queries negative")
        << QStringList{"run", "--queries", "-5"} << "--queries expects a whole number";
    QTest::newRow("input without value")
        << QStringList{"run", "--input"} << "Missing value after '--input'";
    // An empty value is not the same as a missing one: the row above has no argument after
    // --input, this one has an argument of no characters, and each gets its own message.
    QTest::newRow("input empty") << QStringList{"run", "--input", ""}
                                 << "--input expects a file name";
    QTest::newRow("argument to run")
        << QStringList{"run", "extra"} << "unexpected argument 'extra'";
    QTest::newRow("argument with a control character")
        << QStringList{"run", "a\tb\u202e"} << "unexpected argument 'a\\x09b\\u{202e}'";
    QTest::newRow("queries with an escape character")
        << QStringList{"run", "--queries", "\x1b]0;x\x07"} << "not '\\x1b]0;x\\x07'";
    QTest::newRow("two inputs") << QStringList{"run", "--input", "a.csv", "--input", "b.csv"}
                                << "--input is given more than once; tarnhost takes one\n";
    // The two spellings, a separate value and one after an equals sign, count as the same option.
    QTest::newRow("two pictures") << QStringList{"run", "--svg", "a.svg", "--svg=b.svg"}
                                  << "--svg is given more than once; tarnhost takes one\n";
    QTest::newRow("two query counts") << QStringList{"run", "--queries", "5", "--queries", "700"}
                                      << "--queries is given more than once; tarnhost takes one\n";
    QTest::newRow("pack twice") << QStringList{"run", "--pack", "--input", "a.csv", "--pack"}
                                << "--pack is given more than once; tarnhost takes one\n";
    QTest::newRow("two plugins to info")
        << QStringList{"info", "a.so", "b.so"} << "unexpected argument 'b.so'";
}

void TestTarnhost::badUsage() {
    QFETCH(QStringList, arguments);
    QFETCH(QString, message);
    const Result r = runTarnhost(arguments);
    // 2 is kept for bad usage, as the general help says, so a script can tell it from a failure
    // while running, which is 1.
    QCOMPARE(r.exitCode, 2);
    QVERIFY2(r.err.contains(message), qPrintable(r.err));
    // The quote after --help belongs to the text searched for: the message ends with a quoted
    // command that leads to the help.
    QVERIFY2(r.err.contains(QLatin1String("--help'")), qPrintable(r.err));
    QCOMPARE(r.out, QString());
}

void TestTarnhost::help_data() {
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<QStringList>("mentions");
    QTest::newRow("general") << QStringList{"--help"}
                             << QStringList{"info [PLUGIN]", "run",
                                            "Exit codes: 0 ok, 1 runtime error, 2 bad usage"};
    QTest::newRow("info") << QStringList{"info", "--help"}
                          << QStringList{"[PLUGIN]", "libtarnspatialindexpro"};
    QTest::newRow("general, --help-all")
        << QStringList{"--help-all"} << QStringList{"info [PLUGIN]", "--help-all"};
    QTest::newRow("info, --help-all")
        << QStringList{"info", "--help-all"} << QStringList{"[PLUGIN]", "--help-all"};
    // The help wins over a run that is otherwise complete: --queries 0 is accepted and nothing is
    // run.
    QTest::newRow("run, --help-all")
        << QStringList{"run", "--queries", "0", "--help-all"}
        << QStringList{"--input <FILE>", "--help-all", "--queries at most 100,000,000"};
    // The limits quoted here are tested by their effect elsewhere: 50 listed bad lines in
    // manyBadLinesCounted(), 40 characters and 1,048,576 bytes in numberRule_data(), NUL bytes and
    // 10,000 bad lines in inputRefused_data(). A changed limit has to change in both places.
    QTest::newRow("run") << QStringList{"run", "-h"}
                         << QStringList{"--input <FILE>",
                                        "--svg <FILE>",
                                        "--queries <N>",
                                        "UTF-8 byte-order mark skipped",
                                        "Numbers in the --input file: id and pos",
                                        "is reported as NaN",
                                        "- (standard input)",
                                        "makes tarnhost wait, as cat does",
                                        "--queries at most 100,000,000",
                                        "at most 1,048,576 bytes",
                                        "The first 50 bad lines are listed",
                                        "cut to 40 characters",
                                        "at most 1,500 nodes together, and at most 50,000 entries",
                                        "as \\xHH",
                                        "as \\u{HHHH}",
                                        "a header line id,pos,x1,y1,x2,y2 allowed",
                                        "- for standard output",
                                        "Reading stops at the 1,025th NUL byte",
                                        "after 10,000 bad lines before the first entry",
                                        "input file is refused, as cat refuses it",
                                        "keeping its permissions, ACL and extended attributes",
                                        "nor on SIGINT, SIGTERM or SIGHUP"};
}

void TestTarnhost::help() {
    QFETCH(QStringList, arguments);
    QFETCH(QStringList, mentions);
    const Result r = runTarnhost(arguments);
    QCOMPARE(r.exitCode, 0);
    // Checked on the raw output, so nothing may come before the usage line; the phrases below are
    // searched in the text with its white space simplified.
    QVERIFY(r.out.startsWith(QLatin1String("Usage:")));
    // Wherever the help breaks its lines.
    const QString text = r.out.simplified();
    for (const QString& m : mentions)
        QVERIFY2(text.contains(m), qPrintable(m));
    QCOMPARE(r.err, QString());
}

void TestTarnhost::runtimeErrors_data() {
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<QString>("message");
    const QString grid = dir.filePath(QStringLiteral("grid.csv"));

    QTest::newRow("missing input") << QStringList{"run", "--input", dir.filePath("absent.csv")}
                                   << "cannot read " + dir.filePath("absent.csv");
    QTest::newRow("input is a folder") << QStringList{"run", "--input", dir.path()}
                                       << "cannot read " + dir.path() + ": it is a directory\n";
    QTest::newRow("input without entries")
        << QStringList{"run", "--input", dir.filePath("nothing.csv")}
        << "nothing.csv holds no entries (1 bad line skipped)";
    QTest::newRow("svg not writable")
        << QStringList{"run",
                       "--input",
                       grid,
                       "--queries",
                       "0",
                       "--svg",
                       dir.filePath("no/such/dir/t.svg")}
        << "cannot write " + dir.filePath("no/such/dir/t.svg") + ": No such file or directory\n";
    QTest::newRow("missing plugin") << QStringList{"info", dir.filePath("absent.so")}
                                    << "no plugin file " + dir.filePath("absent.so");
    // The name is given with a raw escape character and expected back as the four characters \x1b.
    // The line break at the end makes sure that nothing follows the name.
    QTest::newRow("missing plugin, its name escaped")
        << QStringList{"info", dir.filePath("a\x1b[2J.so")}
        << "no plugin file " + dir.filePath("a\\x1b[2J.so") + '\n';
    // The grid exists and can be read, so this gets past the check for a missing file and fails on
    // the content.
    QTest::newRow("not a plugin") << QStringList{"info", grid} << "carries no Qt plugin metadata";
    QTest::newRow("run with not a plugin")
        << QStringList{"run", "--plugin", grid} << "carries no Qt plugin metadata";
}

void TestTarnhost::runtimeErrors() {
    QFETCH(QStringList, arguments);
    QFETCH(QString, message);
    const Result r = runTarnhost(arguments);
    QCOMPARE(r.exitCode, 1);
    // The message is searched for and not compared whole because several rows name just a part of
    // it, for instance without the path before "carries no Qt plugin metadata".
    QVERIFY2(r.err.startsWith(QLatin1String("tarnhost: ")) && r.err.contains(message),
             qPrintable(r.err));
    QVERIFY(r.err.endsWith(QLatin1Char('\n')));
}

void TestTarnhost::info() {
    const Result r = runTarnhost({QStringLiteral("info")});
    QCOMPARE(r.exitCode, 0);
    QCOMPARE(r.err, QString());
    // A run of spaces is matched as " +", so the width of the report's columns may change without
    // breaking the test; the label and its value may not.
    QVERIFY2(r.out.contains(
                 QRegularExpression(QStringLiteral("IID +org\\.tarncad\\.spatialindexpro\n"))),
             qPrintable(r.out));
    QVERIFY(
        r.out.contains(QRegularExpression(QStringLiteral("class name +ZSpatialIndexProPlugin\n"))));
    QVERIFY(r.out.contains(QLatin1String("init() returned true")));
    // The plugin information, key by key in the plugin's order.
    const QStringList keys{"Version", "ID", "Name", "Description", "URL", "License", "LicenseText"};
    // The search for the keys starts at this heading. A key printed somewhere above it does not
    // count.
    qsizetype at = r.out.indexOf(QLatin1String("plugin information"));
    QVERIFY(at > 0);
    for (const QString& key : keys) {
        // Each search starts where the previous key was found, so a key that comes too early is
        // missed and gives -1, which the next check turns into a failure. The space required after
        // the key keeps License from matching LicenseText.
        const qsizetype next =
            r.out.indexOf(QRegularExpression(QStringLiteral("\n  %1 +\\S").arg(key)), at);
        QVERIFY2(next > at, qPrintable(key));
        at = next;
    }
    QVERIFY(r.out.contains(QRegularExpression(QStringLiteral("\n  ID +SPATIALINDEXPRO\n"))));
    QVERIFY(r.out.contains(QRegularExpression(QStringLiteral("\n  Version +3\\.33\\.1\n"))));
}

void TestTarnhost::badLinesReportedAndSkipped() {
    const QString path = dir.filePath(QStringLiteral("bad.csv"));
    QVERIFY(writeFile(path,
                      "# id,pos,x1,y1,x2,y2\n"          // 1
                      "\n"                              // 2
                      "1,0,0,0,10,10\n"                 // 3
                      "2,0,5,5,6,6,7\n"                 // 4: seven fields
                      "3,0,abc,0,1,1\n"                 // 5: not a number
                      "4,0,0,nan,1,1\n"                 // 6: NaN
                      "   # indented comment\n"         // 7
                      "5,1.5,0,0,1,1\r\n"               // 8: pos not an integer
                      "6,0,1,2,3,4\r\n"                 // 9, CRLF
                      "7,0,1,2,3\n"                     // 10: five fields
                      "   \n"                           // 11
                      " 8 , 0 , -1e3 , 2 , 3e2 , 4 ")); // 12, no newline at the end

    const Result r = runTarnhost({QStringLiteral("run"), QStringLiteral("--input"), path,
                                  QStringLiteral("--queries"), QStringLiteral("3")});
    QCOMPARE(r.exitCode, 0);

    QList<int> reported;
    // The path is escaped because it goes into a pattern, where a point in the file's name would
    // match any character.
    const QRegularExpression lineRef(QRegularExpression::escape(path) +
                                     QStringLiteral(":(\\d+): (.*) \\(line skipped\\)"));
    QMap<int, QString> reasons;
    for (auto it = lineRef.globalMatch(r.err); it.hasNext();) {
        const QRegularExpressionMatch m = it.next();
        reported << m.captured(1).toInt();
        reasons[m.captured(1).toInt()] = m.captured(2);
    }
    QCOMPARE(reported, (QList<int>{4, 5, 6, 8, 10}));
    QVERIFY2(reasons[4].contains(QLatin1String("found 7")), qPrintable(reasons[4]));
    QVERIFY2(reasons[5].contains(QLatin1String("x1 is not a number")), qPrintable(reasons[5]));
    QVERIFY2(reasons[6].contains(QLatin1String("y1 is NaN")), qPrintable(reasons[6]));
    QVERIFY2(reasons[8].contains(QLatin1String("pos is not a 32-bit integer")),
             qPrintable(reasons[8]));
    QVERIFY2(reasons[10].contains(QLatin1String("found 5")), qPrintable(reasons[10]));

    // The three good lines have the ids 1, 6 and 8, hence as many entities as entries.
    QVERIFY2(r.out.contains(QLatin1String("bad.csv: 3 entities in 3 entries, 5 bad lines skipped")),
             qPrintable(r.out));
    QVERIFY(r.out.contains(QRegularExpression(QStringLiteral("\n  entries +3\n"))));

    // The same file read directly: exactly the good lines, in file order.
    tarnhost::Drawing drawing;
    QString error;
    // Without a callback the reader still skips and counts the bad lines; it just tells nobody.
    QVERIFY(tarnhost::readCsvDrawing(path, drawing, error, nullptr));
    QCOMPARE(drawing.skippedLines, std::uint64_t(5));
    QCOMPARE(drawing.entries.size(), std::size_t(3));
    QCOMPARE(drawing.entries[0].id, 1);
    QCOMPARE(drawing.entries[1].id, 6);
    QCOMPARE(drawing.entries[2].id, 8);
    // " -1e3 " on the last line shows three things at once: spaces around a field, an exponent,
    // and a line that counts although no line break ends it.
    QCOMPARE(drawing.entries[2].x1, -1000.0);
    QCOMPARE(drawing.entries[2].x2, 300.0);
}

// One line (after an optional comment line) through the reader: accepted
// with its x1, or reported with its line number and exact reason.
void TestTarnhost::numberRule_data() {
    QTest::addColumn<QByteArray>("content");
    QTest::addColumn<double>("x1");   // when accepted
    // Also selects the branch in numberRule(): with 0 the entry and its x1 are checked, otherwise
    // the report. In rows with a bad line the 0.0 for x1 is a filler that is not looked at.
    QTest::addColumn<int>("badLine"); // 0 when accepted
    QTest::addColumn<QString>("reason");
    const double inf = INFINITY;

    QTest::newRow("plain") << QByteArray("1,0,12.5,0,1,1") << 12.5 << 0 << QString();
    // The literal is broken after the mark because a hexadecimal escape takes in as many digits as
    // follow: written in one piece, the 1 of the id would become part of the last byte.
    QTest::newRow("byte-order mark before line 1") << QByteArray("\xEF\xBB\xBF"
                                                                 "1,0,2,0,1,1\n")
                                                   << 2.0 << 0 << QString();
    QTest::newRow("byte-order mark on line 2 is data, named")
        << QByteArray("# c\n\xEF\xBB\xBF"
                      "1,0,2,0,1,1\n")
        << 0.0 << 2
        << "id is not a 32-bit integer: \"\\u{feff}1\"; a byte-order mark in the middle of the "
           "file";
    QTest::newRow("spaces around") << QByteArray(" 1 , 0 ,\t7 ,0,1,1") << 7.0 << 0 << QString();
    // A header is accepted once, as the first line that holds data; comments may stand before it.
    // The rows after this one show that a second header, or one in capitals, is read as data and
    // fails on its id.
    QTest::newRow("a header line")
        << QByteArray("id,pos,x1,y1,x2,y2\n1,0,3,0,1,1") << 3.0 << 0 << QString();
    QTest::newRow("a header line with spaces, after a comment")
        << QByteArray("# drawing\n id , pos ,x1,y1,x2,y2\r\n1,0,3,0,1,1") << 3.0 << 0 << QString();
    QTest::newRow("a second header line is data")
        << QByteArray("id,pos,x1,y1,x2,y2\nid,pos,x1,y1,x2,y2\n") << 0.0 << 2
        << "id is not a 32-bit integer: \"id\"";
    QTest::newRow("a header in another case is data")
        << QByteArray("ID,POS,X1,Y1,X2,Y2\n") << 0.0 << 1 << "id is not a 32-bit integer: \"ID\"";
    QTest::newRow("point first") << QByteArray("1,0,.5,0,1,1") << 0.5 << 0 << QString();
    QTest::newRow("point last") << QByteArray("1,0,-5.,0,1,1") << -5.0 << 0 << QString();
    QTest::newRow("upper-case exponent") << QByteArray("1,0,+3E2,0,1,1") << 300.0 << 0 << QString();
    QTest::newRow("inf") << QByteArray("1,0,inf,0,1,1") << inf << 0 << QString();
    QTest::newRow("Infinity") << QByteArray("1,0,-Infinity,0,1,1") << -inf << 0 << QString();
    QTest::newRow("INF, signed") << QByteArray("1,0,+INF,0,1,1") << inf << 0 << QString();
    QTest::newRow("overflow: an infinity")
        << QByteArray("1,0,1e400,0,1,1") << inf << 0 << QString();
    // The exponent has too many digits for an integer of the usual sizes. The value still has to
    // become an infinity with the sign of the number, not whatever a wrapped exponent would give.
    QTest::newRow("negative overflow")
        << QByteArray("1,0,-123456e99999999999999,0,1,1") << -inf << 0 << QString();
    // The largest double is about 1.7977e308, so 1.8e308 lies just outside and becomes an
    // infinity, while the next row has to be read exactly.
    QTest::newRow("just above the largest double")
        << QByteArray("1,0,1.8e308,0,1,1") << inf << 0 << QString();
    QTest::newRow("the largest double")
        << QByteArray("1,0,1.7976931348623157e308,0,1,1") << DBL_MAX << 0 << QString();
    QTest::newRow("the least denormal") << QByteArray("1,0,4.9406564584124654e-324,0,1,1")
                                        << 4.9406564584124654e-324 << 0 << QString();
    QTest::newRow("underflow: a zero")
        << QByteArray("1,0,0.0001e-400,0,1,1") << 0.0 << 0 << QString();
    // Zero times a power of ten is zero however large the exponent is, so this must not be taken
    // for an overflow like the rows above.
    QTest::newRow("zero with a huge exponent")
        << QByteArray("1,0,0e99999,0,1,1") << 0.0 << 0 << QString();
    QTest::newRow("nan") << QByteArray("1,0,nan,0,1,1") << 0.0 << 1 << "x1 is NaN";
    QTest::newRow("NaN") << QByteArray("1,0,0,NaN,1,1") << 0.0 << 1 << "y1 is NaN";
    QTest::newRow("-NAN") << QByteArray("1,0,0,0,-NAN,1") << 0.0 << 1 << "x2 is NaN";
    QTest::newRow("hexadecimal") << QByteArray("1,0,0x10,0,1,1") << 0.0 << 1
                                 << "x1 is not a number: \"0x10\"";
    QTest::newRow("exponent without digits")
        << QByteArray("1,0,1e+,0,1,1") << 0.0 << 1 << "x1 is not a number: \"1e+\"";
    QTest::newRow("a lone point") << QByteArray("1,0,.,0,1,1") << 0.0 << 1
                                  << "x1 is not a number: \".\"";
    QTest::newRow("two signs") << QByteArray("1,0,+-1,0,1,1") << 0.0 << 1
                               << "x1 is not a number: \"+-1\"";
    QTest::newRow("cut-off infinity")
        << QByteArray("1,0,0,0,1,infinit") << 0.0 << 1 << "y2 is not a number: \"infinit\"";
    QTest::newRow("empty coordinate")
        << QByteArray("1,0,,0,1,1") << 0.0 << 1 << "x1 is not a number: \"\"";
    // 2147483648 is 2 to the power of 31, one more than the largest signed 32-bit integer. It is
    // refused and not wrapped to a negative id.
    QTest::newRow("id beyond 32 bits") << QByteArray("2147483648,0,0,0,1,1") << 0.0 << 1
                                       << "id is not a 32-bit integer: \"2147483648\"";
    QTest::newRow("pos with a point")
        << QByteArray("1,1.0,0,0,1,1") << 0.0 << 1 << "pos is not a 32-bit integer: \"1.0\"";
    QTest::newRow("pos with two signs")
        << QByteArray("1,+-1,0,0,1,1") << 0.0 << 1 << "pos is not a 32-bit integer: \"+-1\"";
    // Echoed fields, escaped: no byte of the input reaches the terminal as it is.
    QTest::newRow("escape character")
        << QByteArray("1,0,\x1b[31m,0,1,1") << 0.0 << 1 << "x1 is not a number: \"\\x1b[31m\"";
    // The length is given because a QByteArray made from a plain literal ends at the first zero
    // byte. The eight bytes are 1, comma, 0, comma, a, NUL, b and DEL; the rest of the line is
    // appended.
    QTest::newRow("NUL and DEL") << QByteArray("1,0,a\0b\x7f", 8) + ",0,1,1" << 0.0 << 1
                                 << "x1 is not a number: \"a\\x00b\\x7f\"";
    QTest::newRow("tab inside a field")
        << QByteArray("1,0,1\t2,0,1,1") << 0.0 << 1 << "x1 is not a number: \"1\\x092\"";
    QTest::newRow("backslash and quote")
        << QByteArray("1,0,a\\\"b,0,1,1") << 0.0 << 1 << "x1 is not a number: \"a\\\\\\\"b\"";
    // Four ways of not being UTF-8: a byte that cannot occur, a slash encoded in two bytes, half
    // of a surrogate pair, and a sequence of three bytes cut off by the comma. Each byte is shown
    // by itself, and the letters between them stay readable.
    QTest::newRow("bytes that are not UTF-8")
        << QByteArray("1,0,\xff"
                      "a\xc0\xaf"
                      "b\xed\xa0\x80"
                      "c\xe2\x82,0,1,1")
        << 0.0 << 1 << "x1 is not a number: \"\\xffa\\xc0\\xafb\\xed\\xa0\\x80c\\xe2\\x82\"";
    QTest::newRow("invisible characters")
        << QByteArray("1,0,a\xc2\x85"
                      "b\xe2\x80\xae"
                      "c\xe2\x80\x8b"
                      "d\xe2\x80\xa8"
                      "e\xef\xbf\xbf,0,1,1")
        << 0.0 << 1 << "x1 is not a number: \"a\\u{85}b\\u{202e}c\\u{200b}d\\u{2028}e\\u{ffff}\"";
    QTest::newRow("visible characters as they are")
        << QByteArray("1,0,\xc3\xa9\xe2\x82\xac\xf0\x9f\x98\x80,0,1,1") << 0.0 << 1
        << QString::fromUtf8("x1 is not a number: \"\xc3\xa9\xe2\x82\xac\xf0\x9f\x98\x80\"");
    // The cut counts characters of the input, not of the output: 40 escape characters are kept and
    // take 160 characters on the screen, then the ellipsis stands for the other five.
    QTest::newRow("45 escape characters, cut after 40")
        << "1,0," + QByteArray(45, '\x1b') + ",0,1,1" << 0.0 << 1
        << "x1 is not a number: \"" + QString("\\x1b").repeated(40) + QChar(0x2026) + '"';
    // The 27 bytes are 4 for the comment, 20 for five fields with their commas, and 3 for the last
    // digit, its zero byte and the line feed. The length must be given because of the zeros.
    QTest::newRow("a line in UTF-16 after one in UTF-8")
        << QByteArray("# c\n1\0,\0"
                      "0\0,\0"
                      "0\0,\0"
                      "0\0,\0"
                      "1\0,\0"
                      "1\0\n",
                      27)
        << 0.0 << 2
        << "id is not a 32-bit integer: \"1\\x00\"; looks like UTF-16: convert to UTF-8";
    // With the 4 bytes before it and the 6 after it the field makes a line of exactly
    // csvMaxLineLength, so it is still parsed and fails on the number, not on its length.
    const QByteArray huge(tarnhost::csvMaxLineLength - 10, 'z');
    QTest::newRow("a field of nearly the longest line, cut")
        << QByteArray("1,0," + huge + ",0,1,1") << 0.0 << 1
        << "x1 is not a number: \"" + QString(40, QLatin1Char('z')) + QChar(0x2026) + '"';
    // 11 bytes of data and csvMaxLineLength - 11 spaces: exactly the limit, accepted. The next row
    // has one space more and is refused, so the two fix the limit to the byte.
    QTest::newRow("the longest line")
        << QByteArray("1,0,0,0,1,1" + QByteArray(tarnhost::csvMaxLineLength - 11, ' ')) << 0.0 << 0
        << QString();
    QTest::newRow("a byte longer than the longest line")
        << QByteArray("1,0,0,0,1,1" + QByteArray(tarnhost::csvMaxLineLength - 10, ' ')) << 0.0 << 1
        << "the line is longer than 1,048,576 bytes";
    QTest::newRow("a 5 MB line, not read")
        << QByteArray("1,0," + QByteArray(5 << 20, 'z') + ",0,1,1\n") << 0.0 << 1
        << "the line is longer than 1,048,576 bytes";
    // 41 characters take 82 bytes. A limit of 40 bytes would show 20 of them; the expected text
    // has 40. The next row, with exactly 40, is shown without an ellipsis.
    QTest::newRow("41 characters of two bytes, cut")
        << "1,0,0,0,1," + QString(41, QChar(0xE9)).toUtf8() << 0.0 << 1
        << "y2 is not a number: \"" + QString(40, QChar(0xE9)) + QChar(0x2026) + '"';
    QTest::newRow("40 characters, whole")
        << "1,0,0,0,1," + QString(40, QChar(0xE9)).toUtf8() << 0.0 << 1
        << "y2 is not a number: \"" + QString(40, QChar(0xE9)) + '"';
    // In UTF-16 this character takes two units and would fill places 40 and 41. It is left out as
    // a whole, not split at the cut, so 39 letters come before the ellipsis.
    QTest::newRow("a four-byte character across the cut")
        << "1,0,0,0,1," + QByteArray(39, 'a') +
               "\xF0\x9F\x98\x80"
               "bc"
        << 0.0 << 1
        << "y2 is not a number: \"" + QString(39, QLatin1Char('a')) + QChar(0x2026) + '"';
}

void TestTarnhost::numberRule() {
    QFETCH(QByteArray, content);
    QFETCH(double, x1);
    QFETCH(int, badLine);
    QFETCH(QString, reason);

    QBuffer buffer(&content);
    QVERIFY(buffer.open(QIODevice::ReadOnly));
    QList<QPair<qint64, QString>> reports;
    tarnhost::Drawing drawing;
    QString error;
    // A bad line is not an error of the reading: the function still returns true and passes the
    // line to the callback. An error is for input that is refused as a whole, as in
    // inputRefused().
    QVERIFY(tarnhost::readCsvDrawing(buffer, QStringLiteral("t.csv"), drawing, error,
                                     [&](const QString& file, qint64 line, const QString& why) {
                                         QCOMPARE(file, QStringLiteral("t.csv"));
                                         reports.append({line, why});
                                     }));
    // Exactly one report with the exact text, and no entry: a line that was reported must not also
    // have got into the drawing.
    if (badLine) {
        QCOMPARE(reports.size(), 1);
        QCOMPARE(reports.first().first, qint64(badLine));
        QCOMPARE(reports.first().second, reason);
        QCOMPARE(drawing.skippedLines, std::uint64_t(1));
        QVERIFY(drawing.entries.empty());
        return;
    }
    QCOMPARE(reports.size(), 0);
    QCOMPARE(drawing.entries.size(), std::size_t(1));
    const tarnhost::Entry& e = drawing.entries.front();
    QCOMPARE(e.id, 1);
    QCOMPARE(e.pos, 0);
    QCOMPARE(e.x1, x1);
    // Compared separately because -0.0 equals 0.0: the value check alone would not notice a zero
    // that came out with the wrong sign.
    QCOMPARE(std::signbit(e.x1), std::signbit(x1));
    QCOMPARE(e.x2, 1.0);
}

void TestTarnhost::manyBadLinesCounted() {
    QByteArray csv;
    // An even i gets an x as its last field and an odd one a 2, so 35 of the 70 lines are bad,
    // among them the very first.
    for (int i = 0; i < 70; ++i)
        csv += QByteArray::number(i) + ",0,1,1,2," + (i % 2 ? "2\n" : "x\n");
    const QString path = dir.filePath(QStringLiteral("many.csv"));
    QVERIFY(writeFile(path, csv));
    const Result r = runTarnhost({QStringLiteral("run"), QStringLiteral("--input"), path,
                                  QStringLiteral("--queries"), QStringLiteral("0")});
    QCOMPARE(r.exitCode, 0);
    // 35 bad lines: every one listed; the file is short of the listing limit.
    QCOMPARE(r.err.count(QLatin1String("(line skipped)")), 35);
    QVERIFY(r.out.contains(QLatin1String("35 entities in 35 entries, 35 bad lines skipped")));
    // Half is not most: with 35 bad lines of 70 the closing warning must stay away. The second
    // file, with 120 of 121, must have it.
    QVERIFY2(!r.err.contains(QLatin1String("most lines")), qPrintable(r.err));

    QByteArray worse;
    for (int i = 0; i < 120; ++i)
        worse += "1,0,a,b,c,d\n";
    worse += "1,0,1,1,2,2\n";
    QVERIFY(writeFile(path, worse));
    const Result r2 = runTarnhost({QStringLiteral("run"), QStringLiteral("--input"), path,
                                   QStringLiteral("--queries"), QStringLiteral("0")});
    QCOMPARE(r2.exitCode, 0);
    // 120 bad lines, 50 of them listed. The summary checked below still counts all 120, so the
    // limit concerns the listing alone.
    QCOMPARE(r2.err.count(QLatin1String("(line skipped)")), 50);
    QVERIFY(
        r2.err.contains(QLatin1String("further bad lines are skipped and counted, not listed")));
    QVERIFY2(r2.out.contains(QLatin1String("1 entity in 1 entry, 120 bad lines skipped")),
             qPrintable(r2.out));
    // Said again at the end, where it is seen: the run measured a sliver of the input.
    QVERIFY2(r2.err.endsWith("tarnhost: most lines of " + path +
                             " were bad and skipped: 120 of 121 lines that hold data; the run "
                             "used the other 1\n"),
             qPrintable(r2.err));
}

void TestTarnhost::pictureMatchesTree_data() {
    QTest::addColumn<bool>("builtIn");
    QTest::addColumn<bool>("packed");
    QTest::newRow("grid: every node drawn") << false << false;
    QTest::newRow("built-in floor plan: top levels drawn") << true << false;
    QTest::newRow("grid, loaded: every node drawn") << false << true;
    QTest::newRow("built-in floor plan, loaded: top levels drawn") << true << true;
}

// The report's first tree and the picture are the tree after filling, or
// with --pack after load(); the report goes on to the tree after pack().
void TestTarnhost::pictureMatchesTree() {
    QFETCH(bool, builtIn);
    QFETCH(bool, packed);
    // Gives each of the four rows a picture of its own, such as grid.svg or builtin-packed.svg, so
    // a run that wrote nothing is not judged by the file of another row.
    const QString svg = dir.filePath(QStringLiteral("%1%2.svg")
                                         .arg(builtIn ? QStringLiteral("builtin") : "grid")
                                         .arg(packed ? QStringLiteral("-packed") : QString()));
    QStringList arguments{QStringLiteral("run"), QStringLiteral("--queries"), QStringLiteral("0"),
                          QStringLiteral("--svg"), svg};
    if (packed)
        arguments << QStringLiteral("--pack");
    tarnhost::Drawing drawing;
    // Without --input the program draws its built-in plan, and the test gets the same entries from
    // the same function; otherwise both read grid.csv.
    if (builtIn) {
        drawing = tarnhost::builtInDrawing();
    } else {
        QString error;
        QVERIFY(tarnhost::readCsvDrawing(dir.filePath(QStringLiteral("grid.csv")), drawing, error,
                                         nullptr));
        arguments << QStringLiteral("--input") << dir.filePath(QStringLiteral("grid.csv"));
    }
    const Result r = runTarnhost(arguments);
    QCOMPARE(r.exitCode, 0);
    QVERIFY2(r.out.contains(QLatin1String("every invariant holds")), qPrintable(r.out));

    // The expected tree is built here, in the test's process, with the library the program uses.
    // Report and picture are both measured against it, not against each other.
    const ZSpatialIndexPro::Tree::Statistics stats = statisticsOf(drawing.entries, packed);
    // Builds the line as the report prints it: from the root's level, which equals the height,
    // down to level 0, with English thousands separators.
    const auto perLevelOf = [](const ZSpatialIndexPro::Tree::Statistics& of) {
        QStringList perLevel;
        for (int level = of.height; level >= 0; --level)
            perLevel << QLocale(QLocale::English)
                            .toString(qulonglong(of.nodesPerLevel[std::size_t(level)]));
        return QStringLiteral("per level, root first: ") + perLevel.join(QStringLiteral(" | "));
    };
    // The report's statistics after filling are those of the same tree.
    const QString first =
        packed ? QStringLiteral("tree after load()\n") : QStringLiteral("tree after filling\n");
    const qsizetype filledAt = r.out.indexOf(first);
    QVERIFY2(filledAt >= 0, qPrintable(r.out));
    // The position is compared, not mere presence: the report describes a second tree after
    // pack(), and its figures must not stand in for those of the first. A missing line gives -1
    // and fails too.
    QVERIFY2(r.out.indexOf(perLevelOf(stats)) > filledAt, qPrintable(r.out));
    QVERIFY(r.out.contains(packed ? QRegularExpression(QStringLiteral("\nload +[0-9,]+ "))
                                  : QRegularExpression(QStringLiteral("\nfill +[0-9,]+ "))));
    // After pack(): a sound tree of the least height over the same entries.
    const qsizetype packedAt = r.out.indexOf(QLatin1String("tree after pack()\n"));
    QVERIFY2(packedAt > filledAt, qPrintable(r.out));
    int height = 0;
    // A node holds at most four children, so a tree of height h holds up to 4 to the power of h +
    // 1 entries. For the grid's 1,200 the loop passes 4, 16, 64, 256 and 1,024 and stops at 4,096,
    // with a height of 5.
    for (std::size_t holds = 4; holds < drawing.entries.size(); holds *= 4)
        ++height;
    QVERIFY2(r.out.indexOf(QStringLiteral("height       %1 (").arg(height), packedAt) > packedAt,
             qPrintable(r.out));
    // Once for the tree as first built and once for the packed one. With a count of 1, one of them
    // would not have been checked or not have been sound.
    QCOMPARE(r.out.count(QLatin1String("every invariant holds")), 2);

    const Picture picture = readPicture(svg);
    QCOMPARE(picture.xmlError, QString());
    QCOMPARE(picture.strayRects, 0);
    QVERIFY(!picture.rectsPerLevel.empty());
    // Whole levels from the root down, each with one rectangle per node.
    const int lowest = picture.rectsPerLevel.begin()->first;
    QCOMPARE(picture.rectsPerLevel.rbegin()->first, stats.height);
    // With the highest level known to be the root's, as many different levels as lie between it
    // and the lowest means that none in between is left out.
    QCOMPARE(int(picture.rectsPerLevel.size()), stats.height - lowest + 1);
    std::uint64_t drawn = 0;
    for (const auto& [level, rects] : picture.rectsPerLevel) {
        QCOMPARE(std::uint64_t(rects), stats.nodesPerLevel[std::size_t(level)]);
        drawn += std::uint64_t(rects);
    }
    const tarnhost::SvgLimits limits;
    // Both divisions round up. With a limit of 50,000, the 1,200 entries of the grid give a step
    // of 1 and 1,200 outlines; 120,000 entries would give a step of 3 and 40,000 outlines.
    const std::uint64_t stride = (stats.entryCount + limits.maxEntries - 1) / limits.maxEntries;
    QCOMPARE(std::uint64_t(picture.entryOutlines), (stats.entryCount + stride - 1) / stride);
    if (!builtIn) {
        QCOMPARE(lowest, 0);
        QCOMPARE(drawn, stats.nodeCount);
        QVERIFY(picture.text.contains(QLatin1String("Every node is drawn")));
        QVERIFY(picture.text.contains(QLatin1String("Every entry is drawn")));
        return;
    }
    // Limited: within the budget, the next level down would break it, and the picture says so.
    QVERIFY(lowest > 0);
    QVERIFY(drawn <= limits.maxNodes);
    // Shows that the limit was used to the full: adding the next level would exceed it. Without
    // this check a picture of the root alone would pass as well.
    QVERIFY(drawn + stats.nodesPerLevel[std::size_t(lowest) - 1] > limits.maxNodes);
    QVERIFY2(picture.text.contains(
                 QStringLiteral("Only levels %1 to %2 are drawn").arg(stats.height).arg(lowest)),
             qPrintable(picture.text));
    QVERIFY(picture.text.contains(QStringLiteral("level %1: ").arg(lowest - 1)));
    QVERIFY(picture.text.contains(QLatin1String("nodes, not drawn")));
    QVERIFY(picture.text.contains(QLatin1String("Entries: every ")));
}

void TestTarnhost::sameOutputAsUnderUtf8_data() {
    QTest::addColumn<QStringList>("arguments");
    const QString grid = dir.filePath(QStringLiteral("grid.csv"));
    QTest::newRow("help") << QStringList{"--help"};
    QTest::newRow("run help") << QStringList{"run", "--help"};
    QTest::newRow("version") << QStringList{"--version"};
    QTest::newRow("info") << QStringList{"info"};
    QTest::newRow("bad usage") << QStringList{"run", "--queries", "many"};
    QTest::newRow("runtime error") << QStringList{"info", grid};
    QTest::newRow("run on a file") << QStringList{"run", "--input", grid, "--queries", "5"};
    QTest::newRow("bad lines") << QStringList{"run", "--input", dir.filePath("nothing.csv")};
}

void TestTarnhost::sameOutputAsUnderUtf8() {
    QFETCH(QStringList, arguments);
    const Result r = runTarnhost(arguments);
    // Uses the overload with an environment, since the other would give the second run the same
    // locale row as the first. In the row that is C.UTF-8 already, both runs are the same.
    const Result utf8 =
        runTarnhost(arguments, localeEnvironment({QStringLiteral("LC_ALL=C.UTF-8")}));
    QCOMPARE(r.exitCode, utf8.exitCode);
    QCOMPARE(r.err, utf8.err);
    // Only standard output carries measured times; standard error is compared as it is.
    QCOMPARE(withoutTimings(r.out), withoutTimings(utf8.out));
    // Qt warns on standard error about a locale that is not UTF-8. A user would see that text in
    // front of each message, so the word must not appear, not even when both runs agree.
    QVERIFY2(!r.err.contains(QLatin1String("locale")), qPrintable(r.err));
}

// The same drawing from every kind of input gives the same report (timings
// aside); only a stream that is not a regular file is named for its path.
void TestTarnhost::inputKinds_data() {
    QTest::addColumn<QString>("input");     // the --input argument
    QTest::addColumn<QString>("how");       // "stdin file", "stdin pipe", "fifo"
    QTest::addColumn<QString>("drawingAs"); // the report's name for it
    const QString fifo = dir.filePath(QStringLiteral("input.fifo"));
    // Although the argument is "-", the report names the file: standard input redirected from a
    // regular file is recognized as that file. The pipe below has no name to show.
    QTest::newRow("standard input from the file") << "-"
                                                  << "stdin file"
                                                  << "us-counties.csv";
    QTest::newRow("standard input from a pipe") << "-"
                                                << "stdin pipe"
                                                << "standard input";
    QTest::newRow("/dev/stdin from a pipe") << "/dev/stdin"
                                            << "stdin pipe"
                                            << "/dev/stdin";
    QTest::newRow("a FIFO with a writer") << fifo << "fifo" << fifo;
}

void TestTarnhost::inputKinds() {
    QFETCH(QString, input);
    QFETCH(QString, how);
    QFETCH(QString, drawingAs);
    if (input.startsWith(QLatin1String("/dev/")) && !QFileInfo::exists(input))
        QSKIP(qPrintable(input + " is missing here (a minimal /dev)"));
    const QString counties = QStringLiteral(TARNHOST_COUNTIES_CSV);
    QFile file(counties);
    QVERIFY(file.open(QIODevice::ReadOnly));
    const QByteArray content = file.readAll();

    // The reference run, on the file by its name. The default number of queries is used, so the
    // query results in the report are compared too.
    const Result direct = runTarnhost({QStringLiteral("run"), QStringLiteral("--input"), counties});
    QCOMPARE(direct.exitCode, 0);

    Feed feed;
    // Set by the hook when feeding goes wrong, and checked before the program's own result, so
    // that a failure to feed is not taken for a failure to read.
    bool fed = true;
    if (how == QLatin1String("stdin file")) {
        feed.beforeStart = [&](QProcess& process) { process.setStandardInputFile(counties); };
    } else if (how == QLatin1String("stdin pipe")) {
        feed.whileRunning = [&](QProcess& process) {
            fed = process.write(content) == content.size();
            // The program reads to the end of its input, which comes when the pipe is closed.
            // Without this line it would wait until the run is given up.
            process.closeWriteChannel();
        };
    } else {
        ::unlink(QFile::encodeName(input).constData());
        // The FIFO is made anew each time: mkfifo() fails when the name exists, and the run in the
        // previous locale row left one behind.
        QCOMPARE(::mkfifo(QFile::encodeName(input).constData(), 0600), 0);
        feed.whileRunning = [&](QProcess&) { fed = writeIntoFifo(input, content); };
    }
    const Result streamed =
        runTarnhost({QStringLiteral("run"), QStringLiteral("--input"), input}, feed);
    QVERIFY(fed);
    QCOMPARE(streamed.exitCode, 0);
    QCOMPARE(streamed.err, direct.err);
    QVERIFY2(streamed.out.contains(QStringLiteral("\ndrawing      %1: 9,462 entities in 28,396 "
                                                  "entries, 0 bad lines skipped\n")
                                       .arg(drawingAs)),
             qPrintable(streamed.out));
    QString expected = withoutTimings(direct.out);
    // The one line in which the reports may differ. The rest, including the counts found by the
    // queries, has to be equal.
    expected.replace(QLatin1String("drawing      us-counties.csv:"),
                     QStringLiteral("drawing      %1:").arg(drawingAs));
    QCOMPARE(withoutTimings(streamed.out), expected);
}

// Inputs that are not read: exit 1 before the report, with the reason.
void TestTarnhost::inputRefused_data() {
    QTest::addColumn<QString>("input");
    QTest::addColumn<QString>("message");    // after "tarnhost: ", the whole of stderr
    QTest::addColumn<QString>("skipUnless"); // what the row needs: "" or "root"
    const QString grid = dir.filePath(QStringLiteral("grid.csv"));
    QTest::newRow("directory") << dir.path() << "cannot read " + dir.path() + ": it is a directory"
                               << "";
    QTest::newRow("missing") << dir.filePath("absent.csv")
                             << "cannot read " + dir.filePath("absent.csv") +
                                    ": No such file or directory"
                             << "";
    // The path goes on below a regular file. The system's own reason is expected, different from
    // that of a name that merely does not exist.
    QTest::newRow("below a file") << grid + "/x.csv"
                                  << "cannot read " + grid + "/x.csv: Not a directory"
                                  << "";
    QTest::newRow("socket") << dir.filePath("input.socket")
                            << "cannot read " + dir.filePath("input.socket") + ": it is a socket"
                            << "";
    QTest::newRow("block device") << dir.filePath("input.block")
                                  << "cannot read " + dir.filePath("input.block") +
                                         ": it is a block device, not a stream"
                                  << "root";
    // Root reads any file: the program then runs as nobody.
    const QString unreadable = dir.filePath("open/unreadable.csv");
    QTest::newRow("unreadable") << unreadable << "cannot read " + unreadable + ": Permission denied"
                                << "";
    QTest::newRow("read error") << "/proc/self/mem"
                                << "cannot read /proc/self/mem after line 0: Input/output error"
                                << "";
    QTest::newRow("UTF-16 with a byte-order mark")
        << dir.filePath("utf16le.csv")
        << dir.filePath("utf16le.csv") +
               " looks like UTF-16: convert to UTF-8 (for example with iconv -f UTF-16 -t UTF-8)"
        << "";
    QTest::newRow("UTF-16 big-endian without one")
        << dir.filePath("utf16be.csv")
        << dir.filePath("utf16be.csv") +
               " looks like UTF-16: convert to UTF-8 (for example with iconv -f UTF-16 -t UTF-8)"
        << "";
    QTest::newRow("binary: NUL bytes")
        << dir.filePath("binary.csv")
        << dir.filePath("binary.csv") +
               " holds more than 1,024 NUL bytes: it is binary data, not a CSV drawing in UTF-8"
        << "";
    QTest::newRow("endless: no line end")
        << dir.filePath("endless.csv")
        << "line 1 of " + dir.filePath("endless.csv") +
               " runs on over 67,108,864 bytes without an end: it is not a CSV drawing"
        << "";
    QTest::newRow("no entry in the first 10,000 lines")
        << dir.filePath("text.csv")
        << "the first 10,000 lines of " + dir.filePath("text.csv") +
               " that hold data are all bad: it is not a CSV drawing of lines id,pos,x1,y1,x2,y2"
        << "";
    QTest::newRow("a file name with an escape character")
        << dir.filePath("bad\x1b[2Jname.csv")
        << "cannot read " + dir.filePath("bad\\x1b[2Jname.csv") + ": No such file or directory"
        << "";
}

void TestTarnhost::inputRefused() {
    QFETCH(QString, input);
    QFETCH(QString, message);
    QFETCH(QString, skipUnless);
    const bool root = ::geteuid() == 0;
    if (skipUnless == QLatin1String("root") && !root)
        QSKIP("a block device is made with mknod, which needs root");
    const QByteArray name = QFile::encodeName(input);
    ::unlink(name.constData());
    // Kept open during the run and closed afterwards; -1 in the rows that need no socket.
    int socket = -1;
    if (input.endsWith(QLatin1String(".socket")))
        QVERIFY((socket = bindSocket(input)) >= 0);
    if (input.endsWith(QLatin1String(".block")))
        QCOMPARE(::mknod(name.constData(), S_IFBLK | 0600, makedev(7, 0)), 0);
    Feed feed;
    if (input.endsWith(QLatin1String("unreadable.csv"))) {
        QVERIFY(QDir().mkpath(QFileInfo(input).path()));
        QCOMPARE(::chmod(QFile::encodeName(QFileInfo(input).path()).constData(), 0755), 0);
        QVERIFY(writeFile(input, "1,0,0,0,1,1\n"));
        // Mode 0 takes the right to read from the owner as well, so the row works for an ordinary
        // user as it is. Root would still read the file, which is why the program then changes to
        // another user.
        QCOMPARE(::chmod(name.constData(), 0), 0);
        if (root && !programOpenToOthers())
            QSKIP("root reads any file, and the build tree is closed to other users");
        // The group is given up before the user, since that is no longer allowed afterwards.
        if (root)
            feed.beforeStart = [](QProcess& process) {
                process.setChildProcessModifier([] {
                    if (::setgid(65534) != 0 || ::setuid(65534) != 0)
                        ::_exit(125);
                });
            };
    }
    // 1,025 zero bytes are one more than the message allows. The good lines around them do not
    // help: the file is refused as a whole.
    if (input.endsWith(QLatin1String("binary.csv")))
        QVERIFY(writeFile(input, "1,0,0,0,1,1\n" + QByteArray(1025, '\0') + "\n2,0,0,0,1,1\n"));
    // One byte beyond the length at which the reader gives up. The file is larger than 64 MiB, so
    // it is removed right after the run and not left until the end of the tests.
    if (input.endsWith(QLatin1String("endless.csv")))
        QVERIFY(writeFile(input, QByteArray(tarnhost::csvEndlessLineLength + 1, 'a')));
    // The last line would be a good entry, but the reader stops after 10,000 bad ones and does not
    // get there.
    if (input.endsWith(QLatin1String("text.csv")))
        QVERIFY(writeFile(input, QByteArray("y\n").repeated(10000) + "1,0,0,0,1,1\n"));
    // The length is spelled out because of the zero bytes: two for the mark and eight for four
    // characters of two bytes each.
    if (input.endsWith(QLatin1String("utf16le.csv")))
        QVERIFY(writeFile(input, QByteArray("\xff\xfe"
                                            "1\0,\0"
                                            "0\0\n\0",
                                            10)));
    // The first zero stands in a literal of its own, since "\01" would be read as one octal
    // escape. The eight bytes are four characters with their zero byte first and no mark before
    // them.
    if (input.endsWith(QLatin1String("utf16be.csv")))
        QVERIFY(writeFile(input, QByteArray("\0"
                                            "1\0,\0"
                                            "0\0\n",
                                            8)));
    const Result r = runTarnhost({QStringLiteral("run"), QStringLiteral("--input"), input}, feed);
    if (socket >= 0)
        ::close(socket);
    if (input.endsWith(QLatin1String("endless.csv")))
        ::unlink(name.constData());
    QCOMPARE(r.exitCode, 1);
    // Bad lines before the end are listed first.
    QVERIFY2(r.err.endsWith("tarnhost: " + message + '\n'), qPrintable(r.err));
    // In these two inputs bad lines may be listed before the final message, so just the end is
    // checked. For the others the message is the whole of standard error.
    if (!input.endsWith(QLatin1String("text.csv")) && !input.endsWith(QLatin1String("binary.csv")))
        QCOMPARE(r.err, "tarnhost: " + message + '\n');
    QCOMPARE(r.out, QString());
}

// A device node given to --svg is written into and stays what it was.
void TestTarnhost::svgIntoCharacterDevice_data() {
    QTest::addColumn<int>("minor"); // of the memory devices, major 1
    QTest::addColumn<int>("exitCode");
    QTest::addColumn<QString>("message");
    // The second number is the minor of the device: 3 takes everything, 7 fails each write as a
    // full disk would.
    QTest::newRow("a null device: takes everything") << 3 << 0 << QString();
    QTest::newRow("a full device: every write fails")
        << 7 << 1 << QStringLiteral(": No space left on device\n");
}

void TestTarnhost::svgIntoCharacterDevice() {
    QFETCH(int, minor);
    QFETCH(int, exitCode);
    QFETCH(QString, message);
    if (const QString why = cannotMakeDevices(); !why.isEmpty())
        QSKIP(qPrintable(why));
    // A folder of its own, so that the check at the end finds a temporary file left beside the
    // node.
    QTemporaryDir devices;
    QVERIFY(devices.isValid());
    const QString node = devices.filePath(QStringLiteral("device"));
    QCOMPARE(::mknod(QFile::encodeName(node).constData(), S_IFCHR | 0666, makedev(1, minor)), 0);
    const Result r = runTarnhost(gridPictureRun(node));
    QCOMPARE(r.exitCode, exitCode);
    if (exitCode == 0)
        QVERIFY2(r.out.contains(QStringLiteral("\nsvg          %1: ").arg(node)),
                 qPrintable(r.out));
    else
        QCOMPARE(r.err, "tarnhost: cannot write " + node + message);
    dev_t device = 0;
    QCOMPARE(fileKind(node, &device), mode_t(S_IFCHR));
    // Kind and number together: a new character device with another number in its place would pass
    // the check of the kind alone.
    QCOMPARE(device, makedev(1, minor));
    QCOMPARE(entriesOf(devices.path()), QStringList{QStringLiteral("device")});
}

void TestTarnhost::svgIntoFifo() {
    const QString fifo = dir.filePath(QStringLiteral("picture.fifo"));
    ::unlink(QFile::encodeName(fifo).constData());
    QCOMPARE(::mkfifo(QFile::encodeName(fifo).constData(), 0600), 0);
    QProcess reader;
    // The reader is started first and waits in its open until a writer comes. The program, in
    // turn, can open the FIFO for writing only once there is a reader.
    reader.start(QStringLiteral("cat"), {fifo});
    QVERIFY(reader.waitForStarted());
    const Result r = runTarnhost(gridPictureRun(fifo));
    // Writing done, the reader ends at once; one still waiting had its FIFO replaced.
    if (!reader.waitForFinished(10000)) {
        reader.kill();
        reader.waitForFinished();
        QFAIL("the reader of the FIFO saw no end: was the FIFO replaced?");
    }
    QCOMPARE(r.exitCode, 0);
    const Picture picture = readPicture(reader.readAllStandardOutput());
    QCOMPARE(picture.xmlError, QString());
    QVERIFY(picture.text.contains(QLatin1String("Every node is drawn")));
    // The way that suits a regular file, writing a new one and renaming it over the old, would
    // have removed the FIFO and left its reader waiting.
    QCOMPARE(fileKind(fifo), mode_t(S_IFIFO));
}

// A FIFO whose reader leaves: a write error with the reason, not a silent end.
void TestTarnhost::svgReaderGoesAway() {
    const QString fifo = dir.filePath(QStringLiteral("short.fifo"));
    ::unlink(QFile::encodeName(fifo).constData());
    QCOMPARE(::mkfifo(QFile::encodeName(fifo).constData(), 0600), 0);
    QProcess reader;
    // Takes one byte and leaves, so the rest of the picture meets a FIFO without a reader.
    reader.start(QStringLiteral("head"), {QStringLiteral("-c"), QStringLiteral("1"), fifo});
    QVERIFY(reader.waitForStarted());
    // No --input: the built-in plan gives a larger picture than the grid, so that writing is still
    // going on when the reader has gone.
    const Result r = runTarnhost({QStringLiteral("run"), QStringLiteral("--queries"),
                                  QStringLiteral("0"), QStringLiteral("--svg"), fifo});
    if (!reader.waitForFinished(10000)) {
        reader.kill();
        reader.waitForFinished();
        QFAIL("the reader of the FIFO saw no end: was the FIFO replaced?");
    }
    // By default the broken pipe would end the program by a signal, and exitCode would be -1. Exit
    // code 1 with a message shows that it was met as an ordinary write error.
    QCOMPARE(r.exitCode, 1);
    QCOMPARE(r.err, "tarnhost: cannot write " + fifo + ": Broken pipe\n");
    QCOMPARE(fileKind(fifo), mode_t(S_IFIFO));
}

// Targets that are refused fail before anything runs: no report at all.
void TestTarnhost::svgRefusedBeforeTheRun_data() {
    QTest::addColumn<QString>("target");
    QTest::addColumn<QString>("why");
    QTest::addColumn<bool>("needsRoot");
    QTest::newRow("directory") << dir.path() << "Is a directory" << false;
    QTest::newRow("missing directory")
        << dir.filePath("no/such/dir/t.svg") << "No such file or directory" << false;
    QTest::newRow("below a file") << dir.filePath("grid.csv") + "/t.svg"
                                  << "Not a directory" << false;
    QTest::newRow("socket") << dir.filePath("picture.socket")
                            << "it is a socket, which is not replaced or written into" << false;
    QTest::newRow("symbolic link to nothing")
        << dir.filePath("dangling.svg") << "it is a symbolic link to nothing" << false;
    // This row makes a block device first, which needs root; the flag lets the test skip it for
    // other users instead of failing in mknod().
    QTest::newRow("block device") << dir.filePath("picture.block")
                                  << "it is a block device, which is not replaced or written into"
                                  << true;
}

void TestTarnhost::svgRefusedBeforeTheRun() {
    QFETCH(QString, target);
    QFETCH(QString, why);
    QFETCH(bool, needsRoot);
    if (needsRoot && !cannotMakeDevices().isEmpty())
        QSKIP(qPrintable(cannotMakeDevices()));
    const QByteArray name = QFile::encodeName(target);
    int socket = -1;
    if (target.endsWith(QLatin1String(".socket"))) {
        ::unlink(name.constData());
        QVERIFY((socket = bindSocket(target)) >= 0);
    }
    if (target.endsWith(QLatin1String("dangling.svg"))) {
        ::unlink(name.constData());
        // A relative target, which is looked up in the folder of the link, where no such file
        // exists.
        QCOMPARE(::symlink("no-such-file.svg", name.constData()), 0);
    }
    if (target.endsWith(QLatin1String(".block"))) {
        ::unlink(name.constData());
        QCOMPARE(::mknod(name.constData(), S_IFBLK | 0600, makedev(7, 0)), 0);
    }
    // Taken after the target is prepared and before the run. The comparison at the end then proves
    // that the refused target is still of the same kind.
    const mode_t kind = fileKind(target);
    // The folder is shared, so it already holds files of other tests. Comparing two snapshots
    // finds a leftover without knowing what should be there.
    const QStringList before = entriesOf(dir.path());
    // The built-in drawing: a check made after filling would print the report first.
    const Result r = runTarnhost({QStringLiteral("run"), QStringLiteral("--svg"), target});
    if (socket >= 0)
        ::close(socket);
    QCOMPARE(r.exitCode, 1);
    QCOMPARE(r.err, "tarnhost: cannot write " + target + ": " + why + '\n');
    QCOMPARE(r.out, QString());
    QCOMPARE(fileKind(target), kind);
    QCOMPARE(entriesOf(dir.path()), before);
}

// A regular file is replaced whole, keeps its permissions (and, written by
// root, its owner), and a symbolic link to it stays a link.
void TestTarnhost::svgReplacesRegularFile() {
    QTemporaryDir pictures;
    QVERIFY(pictures.isValid());
    const QString file = pictures.filePath(QStringLiteral("tree.svg"));
    const QString link = pictures.filePath(QStringLiteral("link.svg"));
    QVERIFY(writeFile(file, "old"));
    // A mode that a newly made file would not get by itself under the usual masks, so a
    // replacement that forgets the permissions is noticed.
    QCOMPARE(::chmod(QFile::encodeName(file).constData(), 0640), 0);
    QCOMPARE(::symlink("tree.svg", QFile::encodeName(link).constData()), 0);
    const bool root = ::geteuid() == 0;
    // As root the file is given to another user, which makes a lost owner visible. An ordinary
    // user cannot give files away and checks for its own id.
    if (root)
        QCOMPARE(::chown(QFile::encodeName(file).constData(), nobodyId, nobodyId), 0);
    for (const QString& target : {file, link}) {
        // Puts the old content back before each pass; otherwise the second, through the link,
        // could pass with the picture that the first one wrote.
        QVERIFY(writeFile(file, "old"));
        const Result r = runTarnhost(gridPictureRun(target));
        QCOMPARE(r.exitCode, 0);
        const Picture picture = readPicture(file);
        QCOMPARE(picture.xmlError, QString());
        QVERIFY(picture.text.contains(QLatin1String("Every node is drawn")));
        struct stat status;
        QCOMPARE(::stat(QFile::encodeName(file).constData(), &status), 0);
        QCOMPARE(status.st_mode & 07777, mode_t(0640));
        QCOMPARE(ownerOf(file), root ? qint64(nobodyId) : qint64(::geteuid()));
        // Checked in both passes. Replacing the name that was given, and not the file it leads to,
        // would turn the link into a regular file.
        QCOMPARE(fileKind(link), mode_t(S_IFLNK));
        QCOMPARE(entriesOf(pictures.path()), (QStringList{"link.svg", "tree.svg"}));
    }
}

// The input is never written over, whatever name leads to it: the run stops
// before it reads anything, and the input stays as it was.
void TestTarnhost::svgNeverTheInput_data() {
    QTest::addColumn<QString>("input"); // "-": standard input, from the file
    QTest::addColumn<QString>("svg");   // in the folder of the input file "in.csv"
    QTest::newRow("the same name") << "in.csv"
                                   << "in.csv";
    QTest::newRow("a symbolic link to it") << "in.csv"
                                           << "link.csv";
    QTest::newRow("read through a link, written by name") << "link.csv"
                                                          << "in.csv";
    QTest::newRow("a hard link to it") << "in.csv"
                                       << "hard.csv";
    QTest::newRow("standard input from it") << "-"
                                            << "in.csv";
}

void TestTarnhost::svgNeverTheInput() {
    QFETCH(QString, input);
    QFETCH(QString, svg);
    QTemporaryDir work;
    QVERIFY(work.isValid());
    const QString file = work.filePath(QStringLiteral("in.csv"));
    const QByteArray drawing = gridCsv(4, 3);
    QVERIFY(writeFile(file, drawing));
    QCOMPARE(::symlink("in.csv", QFile::encodeName(work.filePath("link.csv")).constData()), 0);
    // A hard link has the same inode under another name. Comparing paths, even resolved ones, does
    // not find it; the row that writes to hard.csv needs the files themselves compared.
    QCOMPARE(::link(QFile::encodeName(file).constData(),
                    QFile::encodeName(work.filePath("hard.csv")).constData()),
             0);
    Feed feed;
    // With "-" the input has no name on the command line, so the program has to recognize the file
    // behind its standard input.
    if (input == QLatin1String("-"))
        feed.beforeStart = [&](QProcess& process) { process.setStandardInputFile(file); };
    else
        input = work.filePath(input);
    const Result r = runTarnhost({QStringLiteral("run"), QStringLiteral("--input"), input,
                                  QStringLiteral("--svg"), work.filePath(svg)},
                                 feed);
    QCOMPARE(r.exitCode, 1);
    // The message names the target as the user gave it, such as link.csv, and not the file behind
    // it.
    QCOMPARE(r.err, "tarnhost: cannot write " + work.filePath(svg) + ": it is the --input file\n");
    QCOMPARE(r.out, QString());
    QCOMPARE(contentOf(file), drawing);
    QCOMPARE(entriesOf(work.path()), (QStringList{"hard.csv", "in.csv", "link.csv"}));
}

// What a shell's redirection refuses, as the user nobody: refused before the
// run, the file as it was. The folder "mine" is the user's, "sticky" is root's,
// sticky and open to all.
void TestTarnhost::svgRefusedAsTheUserWould_data() {
    QTest::addColumn<QString>("target");
    QTest::addColumn<int>("mode");
    QTest::addColumn<bool>("nobodyOwnsIt");
    QTest::addColumn<QString>("why");
    QTest::addColumn<bool>("capability"); // the file carries a file capability (root sets it)
    QTest::newRow("the user's own read-only file")
        << "mine/tree.svg" << 0444 << true << "Permission denied" << false;
    QTest::newRow("root's file in the user's folder")
        << "mine/tree.svg" << 0644 << false << "Permission denied" << false;
    QTest::newRow("root's file, open to all, in a sticky folder")
        << "sticky/tree.svg" << 0666 << false
        << "it belongs to another user in a sticky folder, so it cannot be replaced" << false;
    // A redirection would write into it; it cannot be replaced whole there.
    QTest::newRow("the user's own file in a folder the user may not write")
        << "locked/tree.svg" << 0644 << true
        << "its folder %1 cannot be written (Permission denied), and tarnhost replaces a file "
           "only whole, through a new file beside it"
        << false;
    // Only root gives a file a capability: the user's new file could not keep it.
    QTest::newRow("root's file, open to all, with an attribute the user cannot set")
        << "mine/tree.svg" << 0666 << false
        << "its extended attribute security.capability cannot be kept on the new file "
           "(Operation not permitted)"
        << true;
}

void TestTarnhost::svgRefusedAsTheUserWould() {
    QFETCH(QString, target);
    QFETCH(int, mode);
    QFETCH(bool, nobodyOwnsIt);
    QFETCH(QString, why);
    QFETCH(bool, capability);
    // As root, the program runs as nobody; as another user, as that user, on its own file.
    const bool root = ::geteuid() == 0;
    if (root && !cannotRunAsNobody().isEmpty())
        QSKIP(qPrintable(cannotRunAsNobody()));
    if (!root && !nobodyOwnsIt)
        QSKIP("another user's file is made by root");
    QTemporaryDir work;
    QVERIFY(work.isValid());
    const auto native = [&](const QString& name) { return QFile::encodeName(work.filePath(name)); };
    // QTemporaryDir makes its folder for the owner alone. Nobody has to get through it, or each
    // row would fail for the same wrong reason.
    QCOMPARE(::chmod(QFile::encodeName(work.path()).constData(), 0755), 0);
    QVERIFY(writeFile(work.filePath("in.csv"), gridCsv(4, 3)));
    QCOMPARE(::chmod(native("in.csv").constData(), 0644), 0);
    QCOMPARE(::mkdir(native("mine").constData(), 0755), 0);
    if (root)
        QCOMPARE(::chown(native("mine").constData(), nobodyId, nobodyId), 0);
    QCOMPARE(::mkdir(native("sticky").constData(), 0755), 0);
    // A separate chmod(), because the mode given to mkdir() is reduced by the process's mask, and
    // this folder has to be open to everyone.
    QCOMPARE(::chmod(native("sticky").constData(), 01777), 0);
    QCOMPARE(::mkdir(native("locked").constData(), 0755), 0);
    QVERIFY(writeFile(work.filePath(target), "old"));
    QCOMPARE(::chmod(native(target).constData(), mode_t(mode)), 0);
    if (nobodyOwnsIt && root)
        QCOMPARE(::chown(native(target).constData(), nobodyId, nobodyId), 0);
    // root's folder, closed to nobody; the user's own, made read-only.
    if (!root)
        QCOMPARE(::chmod(native("locked").constData(), 0555), 0);
    // A folder without write permission keeps its files from being deleted. The guard is declared
    // after the temporary folder and so runs before it is removed, on an early return as well.
    const auto unlock = qScopeGuard([&] { ::chmod(native("locked").constData(), 0755); });
    // The message holds the folder with its links resolved, so the expected text is completed with
    // the canonical path and not with the one the test used.
    if (why.contains(QLatin1String("%1")))
        why = why.arg(QFileInfo(work.filePath(target)).canonicalPath());
    // A file capability as setcap writes it (version 2): CAP_CHOWN permitted.
    const quint32 capabilities[5] = {qToLittleEndian(quint32(0x02000000)), qToLittleEndian(1u), 0,
                                     0, 0};
    // Not all file systems and containers permit this. The reason is shown in the skip, and the
    // row does not count as passed.
    if (capability && ::setxattr(native(target).constData(), "security.capability", capabilities,
                                 sizeof capabilities, 0) != 0)
        QSKIP(qPrintable("no file capabilities here: " +
                         QString::fromLocal8Bit(std::strerror(errno))));
    const qint64 owner = ownerOf(work.filePath(target));

    Feed feed;
    if (root)
        feed.beforeStart = startAsNobody;
    const Result r =
        runTarnhost({QStringLiteral("run"), QStringLiteral("--input"), work.filePath("in.csv"),
                     QStringLiteral("--queries"), QStringLiteral("0"), QStringLiteral("--svg"),
                     work.filePath(target)},
                    feed);
    QCOMPARE(r.exitCode, 1);
    QCOMPARE(r.err, "tarnhost: cannot write " + work.filePath(target) + ": " + why + '\n');
    QCOMPARE(r.out, QString());
    QCOMPARE(contentOf(work.filePath(target)), QByteArray("old"));
    // Together with the content this shows that the file is the old one: an equal file made anew
    // by the program would belong to nobody.
    QCOMPARE(ownerOf(work.filePath(target)), owner);
    QCOMPARE(entriesOf(QFileInfo(work.filePath(target)).path()), QStringList{"tree.svg"});
}

// The kernel's rule for links in sticky folders open to all, kept whatever
// the system's setting: a link there is followed only when it belongs to the
// user (here root) or to the folder's owner.
void TestTarnhost::svgThroughLinkInStickyFolder_data() {
    QTest::addColumn<bool>("sticky");
    QTest::addColumn<bool>("nobodyOwnsFolder");
    QTest::addColumn<bool>("nobodyOwnsLink");
    QTest::addColumn<bool>("followed");
    // The columns are sticky, folder owned by nobody, link owned by nobody, followed. The program
    // runs as root, so in this row the link belongs neither to the user nor to the owner of the
    // folder. Each row after it changes what makes the link acceptable.
    QTest::newRow("another user's link: refused") << true << false << true << false;
    QTest::newRow("the user's own link") << true << false << false << true;
    QTest::newRow("the folder owner's link") << true << true << true << true;
    QTest::newRow("another user's link, folder not sticky") << false << false << true << true;
}

void TestTarnhost::svgThroughLinkInStickyFolder() {
    QFETCH(bool, sticky);
    QFETCH(bool, nobodyOwnsFolder);
    QFETCH(bool, nobodyOwnsLink);
    QFETCH(bool, followed);
    if (::geteuid() != 0)
        QSKIP("a link is given to another user with lchown, which needs root");
    QTemporaryDir work;
    QVERIFY(work.isValid());
    const QByteArray open = QFile::encodeName(work.filePath("open"));
    QCOMPARE(::mkdir(open.constData(), 0755), 0);
    QCOMPARE(::chmod(open.constData(), sticky ? 01777 : 0777), 0);
    if (nobodyOwnsFolder)
        QCOMPARE(::chown(open.constData(), nobodyId, nobodyId), 0);
    const QString precious = work.filePath(QStringLiteral("precious.txt"));
    QVERIFY(writeFile(precious, "precious"));
    const QByteArray link = open + "/tree.svg";
    QCOMPARE(::symlink(QFile::encodeName(precious).constData(), link.constData()), 0);
    // lchown() changes the link itself; chown() would follow it and give the precious file away
    // instead.
    if (nobodyOwnsLink)
        QCOMPARE(::lchown(link.constData(), nobodyId, nobodyId), 0);
    // The link also as a folder on the way.
    for (const QString& target :
         {QFile::decodeName(link), work.filePath(QStringLiteral("open/folder/tree.svg"))}) {
        // The first pass has the link as the last part of the path, the second as a folder in the
        // middle. A check of the last part alone would let the second through.
        const bool throughFolder = target.contains(QLatin1String("/folder/"));
        if (throughFolder) {
            QVERIFY(QDir().mkpath(work.filePath("sub")));
            const QByteArray folderLink = open + "/folder";
            QCOMPARE(::symlink(QFile::encodeName(work.filePath("sub")).constData(),
                               folderLink.constData()),
                     0);
            if (nobodyOwnsLink)
                QCOMPARE(::lchown(folderLink.constData(), nobodyId, nobodyId), 0);
        }
        const Result r = runTarnhost(gridPictureRun(target));
        if (followed) {
            QCOMPARE(r.exitCode, 0);
            // Through the folder link the picture is a new file in sub; through the file link it
            // replaces the content of precious.txt.
            const QString written = throughFolder ? work.filePath("sub/tree.svg") : precious;
            QVERIFY(contentOf(written).startsWith("<?xml"));
        } else {
            QCOMPARE(r.exitCode, 1);
            QCOMPARE(r.err, "tarnhost: cannot write " + target +
                                ": it leads through a symbolic link that another user owns in a "
                                "sticky folder open to all, which is not followed\n");
            QCOMPARE(r.out, QString());
            QCOMPARE(contentOf(precious), QByteArray("precious"));
            // In the first pass sub does not exist yet, which also gives an empty list; in the
            // second this shows that nothing was written through the folder link.
            QCOMPARE(entriesOf(work.filePath("sub")), QStringList());
        }
        QCOMPARE(fileKind(QFile::decodeName(link)), mode_t(S_IFLNK));
    }
}

// --svg - writes the picture to standard output and the report to standard
// error; no file named "-" appears.
void TestTarnhost::svgToStandardOutput() {
    QTemporaryDir work;
    QVERIFY(work.isValid());
    Feed feed;
    // The program runs in an empty folder, so a file with the name "-" would show up in the check
    // at the end.
    feed.beforeStart = [&](QProcess& process) { process.setWorkingDirectory(work.path()); };
    const Result r = runTarnhost(gridPictureRun(QStringLiteral("-")), feed);
    QCOMPARE(r.exitCode, 0);
    // The whole of standard output is parsed: a single line of the report before or after the
    // picture would make it ill-formed.
    const Picture picture = readPicture(r.out.toUtf8());
    QCOMPARE(picture.xmlError, QString());
    QVERIFY(picture.text.contains(QLatin1String("Every node is drawn")));
    QVERIFY2(r.err.contains(QLatin1String("\ntree after filling\n")), qPrintable(r.err));
    QVERIFY2(r.err.contains(QLatin1String("\nsvg          standard output: levels ")),
             qPrintable(r.err));
    QCOMPARE(entriesOf(work.path()), QStringList());
}

// /dev/stdout leads through /proc to a pipe that has no name: followed by
// the kernel, written into.
void TestTarnhost::svgThroughDevStdout() {
    if (!QFileInfo::exists(QStringLiteral("/dev/stdout")))
        QSKIP("/dev/stdout is missing here (a minimal /dev)");
    const Result r = runTarnhost(gridPictureRun(QStringLiteral("/dev/stdout")));
    QCOMPARE(r.exitCode, 0);
    // Here the report goes to standard output too, so the picture is cut out of it before parsing,
    // from the XML declaration to the end tag.
    const qsizetype start = r.out.indexOf(QLatin1String("<?xml"));
    const qsizetype end = r.out.indexOf(QLatin1String("</svg>\n"));
    QVERIFY2(start >= 0 && end > start, qPrintable(r.err));
    // 7 is the length of "</svg>" and its line break, so the end tag is part of the piece.
    const Picture picture = readPicture(r.out.mid(start, end + 7 - start).toUtf8());
    QCOMPARE(picture.xmlError, QString());
    QVERIFY(picture.text.contains(QLatin1String("Every node is drawn")));
}

// A report that cannot be written is a failure, said on standard error
// while that works; a failure already reported keeps its exit code.
void TestTarnhost::reportWriteFails_data() {
    QTest::addColumn<QStringList>("arguments");
    // When standard error is the full device there is no message left to compare, and the exit
    // code is all that a test can check.
    QTest::addColumn<bool>("standardError"); // which stream goes to /dev/full
    QTest::addColumn<int>("exitCode");
    const QString grid = dir.filePath(QStringLiteral("grid.csv"));
    const QString many = dir.filePath(QStringLiteral("mostly-bad.csv"));
    QTest::newRow("help") << QStringList{"--help"} << false << 1;
    QTest::newRow("run help") << QStringList{"run", "--help"} << false << 1;
    QTest::newRow("version") << QStringList{"--version"} << false << 1;
    QTest::newRow("info") << QStringList{"info"} << false << 1;
    QTest::newRow("run") << QStringList{"run", "--input", grid, "--queries", "0"} << false << 1;
    QTest::newRow("bad lines to standard error")
        << QStringList{"run", "--input", many, "--queries", "0"} << true << 1;
    // The message is lost, but the failure was bad usage before that and stays so: 2 and not 1.
    QTest::newRow("bad usage keeps its code") << QStringList{"run", "--bogus"} << true << 2;
}

void TestTarnhost::reportWriteFails() {
    QFETCH(QStringList, arguments);
    QFETCH(bool, standardError);
    QFETCH(int, exitCode);
    if (!QFileInfo::exists(QStringLiteral("/dev/full")))
        QSKIP("/dev/full is missing here (a minimal /dev)");
    // One good line and two bad ones: the run itself succeeds and still has something to say on
    // standard error, so the exit code of 1 comes from the failed write.
    QVERIFY(writeFile(dir.filePath(QStringLiteral("mostly-bad.csv")), "1,0,0,0,1,1\nx\ny\n"));
    Feed feed;
    feed.beforeStart = [&](QProcess& process) {
        if (standardError)
            process.setStandardErrorFile(QStringLiteral("/dev/full"));
        else
            process.setStandardOutputFile(QStringLiteral("/dev/full"));
    };
    const Result r = runTarnhost(arguments, feed);
    QCOMPARE(r.exitCode, exitCode);
    if (!standardError)
        QCOMPARE(r.err, QStringLiteral("tarnhost: cannot write standard output: No space left on "
                                       "device\n"));
}

// Out of memory: the phase named, exit 1, not an abort.
void TestTarnhost::outOfMemoryReported() {
    if (underAddressSanitizer)
        QSKIP(dataLimitUnderAddressSanitizer);
    // The built-in drawing's tree alone takes more; starting takes less.
    constexpr rlim_t dataLimit = 40 << 20;
    Feed feed;
    feed.beforeStart = [](QProcess& process) {
        // Set in the child, so the limit applies to the program and not to the test that waits for
        // it.
        process.setChildProcessModifier([] {
            const struct rlimit limit = {dataLimit, dataLimit};
            if (::setrlimit(RLIMIT_DATA, &limit) != 0)
                ::_exit(125);
        });
    };
    const Result r = runTarnhost(
        {QStringLiteral("run"), QStringLiteral("--queries"), QStringLiteral("0")}, feed);
    QCOMPARE(r.exitCode, 1);
    // Where the memory runs out depends on the allocator and the system, so either of the two
    // early phases is accepted. The pattern ends at the end of the output: nothing may follow the
    // message.
    static const QRegularExpression message(QStringLiteral(
        "\ntarnhost: out of memory in the phase \"(make drawing|fill)\"; the drawing "
        "or the index does not fit\n$"));
    // The line break put in front lets the pattern ask for the start of a line even when the
    // message is the first one.
    QVERIFY2(('\n' + r.err).contains(message), qPrintable(r.err));
}

// A full file system: the reason, exit 1, the old picture whole, no temporary file left.
void TestTarnhost::svgOnFullFileSystem() {
    const QString at = dir.filePath(QStringLiteral("small-fs"));
    // Unmounted at the end of the test, whichever way it is left, so the next locale row can mount
    // at the same place again.
    const SmallFileSystem small(at);
    if (!small.mounted)
        QSKIP(qPrintable("cannot mount a 64 KiB tmpfs here: " + small.why));
    const QString target = at + QStringLiteral("/tree.svg");
    // The old picture lies on the small file system too. With the new one far larger than the
    // space, writing fails halfway, the moment at which an overwritten file would be lost.
    QVERIFY(writeFile(target, "old"));
    // Far more than 64 KiB of picture.
    const Result r = runTarnhost(gridPictureRun(target));
    QCOMPARE(r.exitCode, 1);
    QCOMPARE(r.err, "tarnhost: cannot write " + target + ": No space left on device\n");
    QCOMPARE(entriesOf(at), QStringList{QStringLiteral("tree.svg")});
    QFile old(target);
    QVERIFY(old.open(QIODevice::ReadOnly));
    QCOMPARE(old.readAll(), QByteArray("old"));
}

// A run killed after the picture's file was opened leaves nothing: it waits
// for a writer of its input FIFO with the file open, and is killed there.
void TestTarnhost::svgNothingLeftWhenKilled() {
    QTemporaryDir work;
    QVERIFY(work.isValid());
    const QString fifo = work.filePath(QStringLiteral("input.fifo"));
    QCOMPARE(::mkfifo(QFile::encodeName(fifo).constData(), 0600), 0);
    QProcess process;
    // Started directly and not through runTarnhost(), which waits for the end: this run has to be
    // stopped in the middle.
    process.start(QStringLiteral(TARNHOST_PROGRAM),
                  {QStringLiteral("run"), QStringLiteral("--input"), fifo, QStringLiteral("--svg"),
                   work.filePath(QStringLiteral("tree.svg"))});
    QVERIFY(process.waitForStarted());
    // The links in this folder name the open files of the process, including one that no longer
    // has, or never had, a name in a folder.
    const QString descriptors = QStringLiteral("/proc/%1/fd").arg(process.processId());
    bool opened = false;
    // Up to 30 seconds in steps of 10 ms. The input FIFO is not mistaken for the picture: without
    // a writer the program's open of it does not return, so it has no descriptor yet.
    for (int attempt = 0; attempt < 3000 && !opened; ++attempt) {
        const QDir fds(descriptors);
        for (const QString& fd : fds.entryList(QDir::AllEntries | QDir::System))
            opened =
                opened ||
                QFile::symLinkTarget(fds.filePath(fd)).startsWith(work.path() + QLatin1Char('/'));
        if (!opened)
            QThread::msleep(10);
    }
    // kill() sends SIGKILL, which a program cannot catch. No cleanup of its own can run, so the
    // folder is left empty only if the file had no name in it.
    process.kill();
    process.waitForFinished();
    // Checked after the kill, so that a failure here does not leave a process behind.
    QVERIFY2(opened, "the program never opened the picture's file");
    QCOMPARE(entriesOf(work.path()), QStringList{QStringLiteral("input.fifo")});
}

// A replaced file keeps its extended attributes, its ACL among them, and
// takes no ACL of its folder that it had not, with an unnamed temporary file
// and as on a file system without them.
void TestTarnhost::svgKeepsAttributes_data() {
    QTest::addColumn<bool>("namedTemporary");
    QTest::addColumn<QString>("kept"); // the attribute the old file has
    for (const bool named : {false, true}) {
        // Names the row after the way the new file is made. Both ways must give the same result,
        // so each attribute is tested with both.
        const char* const way = named ? "named temporary file" : "unnamed temporary file";
        QTest::addRow("ACL for another user, %s", way) << named << "system.posix_acl_access";
        QTest::addRow("user attribute, %s", way) << named << "user.tarn.note";
        QTest::addRow("no ACL in a folder with a default ACL, %s", way)
            << named << "system.posix_acl_default";
    }
}

void TestTarnhost::svgKeepsAttributes() {
    QFETCH(bool, namedTemporary);
    QFETCH(QString, kept);
    QTemporaryDir work;
    QVERIFY(work.isValid());
    const QString file = work.filePath(QStringLiteral("tree.svg"));
    QVERIFY(writeFile(file, "old"));
    QCOMPARE(::chmod(QFile::encodeName(file).constData(), 0640), 0);
    const QByteArray acl = aclGivingUser(nobodyId);
    const QByteArray note("a note");
    const bool defaultAcl = kept == QLatin1String("system.posix_acl_default");
    // A default ACL belongs to a folder and passes to files made in it; the other two attributes
    // are set on the file. The folder gets its ACL after tree.svg was made, so the old file has
    // none.
    const QByteArray where = QFile::encodeName(defaultAcl ? work.path() : file);
    const QByteArray value = kept.startsWith(QLatin1String("system.")) ? acl : note;
    if (::setxattr(where.constData(), kept.toLatin1().constData(), value.constData(),
                   std::size_t(value.size()), 0) != 0)
        QSKIP(qPrintable(QStringLiteral("%1 cannot be set here: %2")
                             .arg(kept, QString::fromLocal8Bit(std::strerror(errno)))));
    struct stat before;
    // Read after the attribute is set, because an ACL changes the mode: the mask takes the place
    // of the group's bits, so 0640 does not stay as it was.
    QCOMPARE(::stat(QFile::encodeName(file).constData(), &before), 0);
    const QList<QByteArray> names = attributeNamesOf(file);
    QStringList arguments = gridPictureRun(file);
    Feed feed;
    // This variant of the program is given the plugin file explicitly and otherwise runs with the
    // same arguments.
    if (namedTemporary) {
        feed.program = QStringLiteral(TARNHOST_NAMED_TEMPORARY_PROGRAM);
        arguments << QStringLiteral("--plugin") << QStringLiteral(TARNHOST_PLUGIN_FILE);
    }
    const Result r = runTarnhost(arguments, feed);
    QCOMPARE(r.exitCode, 0);
    QVERIFY(contentOf(file).startsWith("<?xml"));
    // The whole list is compared, so the new file may neither lose an attribute nor gain one, such
    // as an ACL taken over from the folder.
    QCOMPARE(attributeNamesOf(file), names);
    if (!defaultAcl)
        QCOMPARE(attributeOf(file, kept.toLatin1().constData()), value);
    struct stat after;
    QCOMPARE(::stat(QFile::encodeName(file).constData(), &after), 0);
    QCOMPARE(after.st_mode, before.st_mode);
    QCOMPARE(entriesOf(work.path()), QStringList{QStringLiteral("tree.svg")});
}

namespace {
// Carries the number to the hook, which is called without arguments. It is set in the child
// process alone.
int signalInTheWindow = 0;
void raiseSignalInTheWindow() {
    ::raise(signalInTheWindow);
}
} // namespace

// A signal that ends the program while the temporary file has its name (just
// before it replaces the target) removes it: the target stays as it was and
// nothing else is left. In a child process, killed by the signal.
void TestTarnhost::svgTemporaryRemovedOnSignal_data() {
    QTest::addColumn<bool>("namedOnly");
    QTest::addColumn<int>("signal");
    for (const bool named : {false, true}) {
        const char* const way = named ? "named temporary file" : "unnamed temporary file";
        QTest::addRow("SIGINT, %s", way) << named << SIGINT;
        QTest::addRow("SIGTERM, %s", way) << named << SIGTERM;
        QTest::addRow("SIGHUP, %s", way) << named << SIGHUP;
    }
}

void TestTarnhost::svgTemporaryRemovedOnSignal() {
    QFETCH(bool, namedOnly);
    QFETCH(int, signal);
    QTemporaryDir work;
    QVERIFY(work.isValid());
    const QString file = work.filePath(QStringLiteral("tree.svg"));
    QVERIFY(writeFile(file, "old"));
    // The signal has to end a process, so the file is written in a child that shares the code of
    // the test; the parent stays alive to examine what is left.
    const pid_t child = ::fork();
    QVERIFY(child >= 0);
    if (child == 0) {
        // As in a program of its own: not Qt Test's crash handler.
        ::signal(signal, SIG_DFL);
        signalInTheWindow = signal;
        // The hook raises the signal from inside the commit, at the one moment when a named
        // temporary file exists beside the target. Sent from outside, a signal would hardly hit
        // it.
        tarnhost::OutputFile::setTestHooks(namedOnly, raiseSignalInTheWindow);
        tarnhost::OutputFile picture(file);
        // Reached only if the signal did not end the child, which then leaves by _exit() with 0 or
        // 1. That skips the destructors, so the child does not remove the folder the parent still
        // needs.
        const bool done =
            picture.open(QIODevice::WriteOnly) && picture.write("new") == 3 && picture.commit();
        ::_exit(done ? 0 : 1);
    }
    int status = 0;
    QCOMPARE(::waitpid(child, &status, 0), child);
    // A normal exit means that the signal was swallowed or never raised; the status is shown to
    // tell which.
    QVERIFY2(WIFSIGNALED(status), qPrintable(QStringLiteral("status %1").arg(status)));
    // The program may catch the signal to clean up but has to end by it afterwards, so that a
    // shell sees an interrupted program and not one that merely failed.
    QCOMPARE(WTERMSIG(status), signal);
    QCOMPARE(entriesOf(work.path()), QStringList{QStringLiteral("tree.svg")});
    QCOMPARE(contentOf(file), QByteArray("old"));
}

// Without O_TMPFILE no temporary file exists while the input is read: a run
// interrupted there (the input FIFO opened by a writer that sends nothing)
// leaves nothing, the old picture as it was.
void TestTarnhost::svgWithoutUnnamedFilesInterrupted() {
    QTemporaryDir work;
    QVERIFY(work.isValid());
    const QString fifo = work.filePath(QStringLiteral("input.fifo"));
    const QString file = work.filePath(QStringLiteral("tree.svg"));
    QVERIFY(writeFile(file, "old"));
    QCOMPARE(::mkfifo(QFile::encodeName(fifo).constData(), 0600), 0);
    QProcess process;
    process.start(QStringLiteral(TARNHOST_NAMED_TEMPORARY_PROGRAM),
                  {QStringLiteral("run"), QStringLiteral("--input"), fifo, QStringLiteral("--svg"),
                   file, QStringLiteral("--plugin"), QStringLiteral(TARNHOST_PLUGIN_FILE)});
    QVERIFY(process.waitForStarted());
    // The picture's file is opened before the input: once the input has its reader, it is.
    int writer = -1;
    // The same wait as in writeIntoFifo(): opening fails until the program has the FIFO open for
    // reading, for a minute at most.
    for (int attempt = 0; attempt < 6000 && writer < 0; ++attempt) {
        // The descriptor stays open without a byte being written. Closing it now would be the end
        // of the input, and the program would go on instead of waiting to be interrupted.
        writer = ::open(QFile::encodeName(fifo).constData(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
        if (writer < 0)
            QThread::msleep(10);
    }
    QVERIFY2(writer >= 0, "the program never opened its input");
    // Before the signal: a temporary file that already existed here would be left behind by a kill
    // that allows no cleanup.
    QCOMPARE(entriesOf(work.path()), (QStringList{"input.fifo", "tree.svg"}));
    QCOMPARE(::kill(pid_t(process.processId()), SIGINT), 0);
    QVERIFY(process.waitForFinished());
    ::close(writer);
    // QProcess says this for a process that a signal ended, so the interruption was not turned
    // into an ordinary exit.
    QCOMPARE(process.exitStatus(), QProcess::CrashExit);
    QCOMPARE(entriesOf(work.path()), (QStringList{"input.fifo", "tree.svg"}));
    QCOMPARE(contentOf(file), QByteArray("old"));
}

// Names are bytes: a name that is not UTF-8 is read and written as the bytes
// given, and messages show such a byte as \xHH.
void TestTarnhost::fileNamesAreBytes() {
    QTemporaryDir work;
    QVERIFY(work.isValid());
    const QByteArray folder = QFile::encodeName(work.path());
    // The byte 0xff cannot occur in UTF-8, so this name does not survive a round trip through
    // text. That is why the file is made, listed and read with system calls in this test.
    const QByteArray input = folder + "/in\xff.csv";
    const QByteArray svg = folder + "/out\xfe.svg";
    // QTemporaryDir removes only the names it can decode.
    const auto removeNames = qScopeGuard([&] {
        for (const QByteArray& name : namesIn(folder))
            ::unlink((folder + '/' + name).constData());
    });
    const int fd = ::open(input.constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
    QVERIFY(fd >= 0);
    const QByteArray drawing = gridCsv(4, 3);
    QCOMPARE(::write(fd, drawing.constData(), std::size_t(drawing.size())),
             ssize_t(drawing.size()));
    QCOMPARE(::close(fd), 0);

    const Result r =
        runTarnhostWithBytes({"run", "--input", input, "--queries", "0", "--svg", svg});
    QCOMPARE(r.exitCode, 0);
    // 4 columns by 3 rows give the 12 entities. The report shows the byte as the four characters
    // \xff.
    QVERIFY2(r.out.contains(QLatin1String("\ndrawing      in\\xff.csv: 12 entities")),
             qPrintable(r.out));
    QVERIFY2(r.out.contains("\nsvg          " + work.path() + "/out\\xfe.svg: levels"),
             qPrintable(r.out));
    // The output's name has to be the given byte itself, not its escape and not the replacement
    // character.
    QCOMPARE(namesIn(folder), (QList<QByteArray>{"in\xff.csv", "out\xfe.svg"}));
    const Picture picture = readPicture(contentOfBytes(svg));
    QCOMPARE(picture.xmlError, QString());
    QVERIFY(picture.text.contains(QLatin1String("Every node is drawn")));

    const Result missing = runTarnhostWithBytes({"run", "--input", folder + "/absent\xff.csv"});
    QCOMPARE(missing.exitCode, 1);
    QCOMPARE(missing.err, "tarnhost: cannot read " + work.path() +
                              "/absent\\xff.csv: No such file or directory\n");
    // Standard input from that file: the drawing named after it.
    const Result fromStandardInput =
        runTarnhostWithBytes({"run", "--input", "-", "--queries", "0"}, input);
    QCOMPARE(fromStandardInput.exitCode, 0);
    QVERIFY2(fromStandardInput.out.contains(QLatin1String("\ndrawing      in\\xff.csv: 12 ")),
             qPrintable(fromStandardInput.out));
}

// The report is never appended to the drawing being read, as cat refuses it:
// the run stops before it reads anything, and the input stays as it was.
void TestTarnhost::inputIsOutputRefused_data() {
    QTest::addColumn<QString>("input");  // "-": standard input, from in.csv
    QTest::addColumn<QString>("output"); // standard output, appended to
    QTest::addColumn<QString>("shown");  // the input as the message names it; empty: its path
    QTest::newRow("the file read") << "in.csv"
                                   << "in.csv" << QString();
    QTest::newRow("a hard link to it") << "in.csv"
                                       << "hard.csv" << QString();
    QTest::newRow("standard input from it") << "-"
                                            << "in.csv"
                                            << "standard input";
}

void TestTarnhost::inputIsOutputRefused() {
    QFETCH(QString, input);
    QFETCH(QString, output);
    QFETCH(QString, shown);
    QTemporaryDir work;
    QVERIFY(work.isValid());
    const QString file = work.filePath(QStringLiteral("in.csv"));
    const QByteArray drawing = gridCsv(4, 3);
    QVERIFY(writeFile(file, drawing));
    QCOMPARE(::link(QFile::encodeName(file).constData(),
                    QFile::encodeName(work.filePath("hard.csv")).constData()),
             0);
    const bool standardInput = input == QLatin1String("-");
    // The name becomes a full path only when it is one; "-" has to reach the program unchanged.
    if (!standardInput)
        input = work.filePath(input);
    Feed feed;
    feed.beforeStart = [&](QProcess& process) {
        // Appending leaves the drawing in place when the stream is opened. Opened for plain
        // writing, the file would be empty before the program could look at it.
        process.setStandardOutputFile(work.filePath(output), QIODevice::Append);
        if (standardInput)
            process.setStandardInputFile(file);
    };
    const Result r = runTarnhost({QStringLiteral("run"), QStringLiteral("--input"), input,
                                  QStringLiteral("--queries"), QStringLiteral("0")},
                                 feed);
    QCOMPARE(r.exitCode, 1);
    QCOMPARE(r.err,
             "tarnhost: " + (shown.isEmpty() ? input : shown) + ": input file is output file\n");
    QCOMPARE(contentOf(file), drawing);
}

// y points up in the picture: the higher of two boxes is drawn nearer the top.
void TestTarnhost::pictureIsUpright() {
    const QString csv = dir.filePath(QStringLiteral("two.csv"));
    // Box 1 lies at y 0 to 1 and box 2 at y 100 to 101, so box 2 has to be the one near the top.
    QVERIFY(writeFile(csv, "1,0,0,0,1,1\n2,0,0,100,1,101\n"));
    const QString svg = dir.filePath(QStringLiteral("two.svg"));
    const Result r = runTarnhost({QStringLiteral("run"), QStringLiteral("--input"), csv,
                                  QStringLiteral("--queries"), QStringLiteral("0"),
                                  QStringLiteral("--svg"), svg});
    QCOMPARE(r.exitCode, 0);
    QFile file(svg);
    QVERIFY(file.open(QIODevice::ReadOnly));
    const QString content = QString::fromUtf8(file.readAll());
    // Outlines start at their top-left corner: the upper box at the plot's top margin.
    static const QRegularExpression outline(QStringLiteral("M([0-9.]+) ([0-9.]+)h"));
    std::vector<double> tops;
    for (auto it = outline.globalMatch(content); it.hasNext();)
        tops.push_back(it.next().captured(2).toDouble());
    QCOMPARE(tops.size(), std::size_t(2));
    std::sort(tops.begin(), tops.end());
    // Sorted, the first is the higher box, at the margin of 16, and the second lies far below.
    // Both checks hold for the right distance from the top but, as the boxes are of equal size, do
    // not tell which id is where.
    QCOMPARE(tops.front(), 16.0);
    QVERIFY2(tops.back() > 1000.0, qPrintable(QString::number(tops.back())));
}

// The nearest row counts every entry per query, and the report says why.
void TestTarnhost::nearestRowSaysWhatItCounts() {
    const Result r = runTarnhost({QStringLiteral("run"), QStringLiteral("--input"),
                                  dir.filePath(QStringLiteral("grid.csv")),
                                  QStringLiteral("--queries"), QStringLiteral("300")});
    QCOMPARE(r.exitCode, 0);
    // The last column is the count per query, and 1,200 is the whole grid of 40 by 30.
    QVERIFY2(r.out.contains(QRegularExpression(QStringLiteral("\nnearest +3 .* 1,200\n"))),
             qPrintable(r.out));
    QVERIFY2(r.out.contains(QLatin1String("\nnearest: a query returns every entry of the index, "
                                          "for the host to refine")),
             qPrintable(r.out));
}

// The pairs rows count the pairs of entries whose boxes meet, before and
// after packing: a chain of 100 boxes each touching the next at an edge
// (99 pairs), five equal boxes (10 pairs) and a box apart from everything.
void TestTarnhost::pairsRowsCountThePairs() {
    QByteArray csv;
    // Box i spans x from 4i to 4i + 4, so its right edge is the left edge of the next one.
    // Touching counts as meeting, which gives 99 pairs for 100 boxes.
    for (int i = 0; i < 100; ++i)
        csv += QByteArray::number(i) + ",0," + QByteArray::number(4 * i) + ",0," +
               QByteArray::number(4 * i + 4) + ",1\n";
    // Five boxes in the same place give 5 * 4 / 2 = 10 pairs. At y 50 they are clear of the chain,
    // which ends at y 1, so the sum is 99 + 10 = 109.
    for (int i = 0; i < 5; ++i)
        csv += QByteArray::number(200 + i) + ",0,0,50,3,53\n";
    csv += "300,0,1000,1000,1001,1001\n";
    const QString path = dir.filePath(QStringLiteral("pairs.csv"));
    QVERIFY(writeFile(path, csv));
    const Result r = runTarnhost({QStringLiteral("run"), QStringLiteral("--input"), path});
    QCOMPARE(r.exitCode, 0);
    for (const char* row : {"pairs", "pairs, packed"})
        QVERIFY2(
            r.out.contains(QRegularExpression(QStringLiteral("\n%1 +1 .* 109\\.0\n").arg(row))),
            qPrintable(r.out));
    QVERIFY2(r.out.contains(
                 QLatin1String("\npairs: one query: every pair of entries whose boxes meet\n")),
             qPrintable(r.out));
}

// The entity pairs and clearance rows, before and after packing: a polyline
// of ten segments touching each other (id 1) and a box touching its end
// (id 2) give one pair of entities; a box 1.5 beyond id 2 (id 3) and a box
// 0.5 beyond id 4 on a drawing 1,001 wide (a clearance of 1.001) give one
// pair within the clearance besides the touching one.
void TestTarnhost::entityAndClearanceRows() {
    QByteArray csv;
    // The ten segments share the id 1 and have nine touching pairs among them. Those count as
    // pairs of entries and not as pairs of entities.
    for (int i = 0; i < 10; ++i)
        csv += "1," + QByteArray::number(i) + "," + QByteArray::number(4 * i) + ",0," +
               QByteArray::number(4 * i + 4) + ",1\n";
    // Box 2 begins at x 40 where the polyline ends, the tenth pair of entries and the one pair of
    // entities. Box 3 begins 1.5 after box 2 ends at 44, beyond the clearance of 1.001; boxes 4
    // and 5 are 0.5 apart, within it, so the clearance row finds two.
    csv += "2,0,40,0,44,1\n3,0,45.5,0,46,1\n4,0,999,999,1000,1000\n5,0,1000.5,999,1001,1000\n";
    const QString path = dir.filePath(QStringLiteral("entities.csv"));
    QVERIFY(writeFile(path, csv));
    const Result r = runTarnhost({QStringLiteral("run"), QStringLiteral("--input"), path});
    QCOMPARE(r.exitCode, 0);
    const struct {
        const char* row;
        // Part of a pattern, hence the escaped point: the figure must stand at the end of the row.
        const char* found;
    } rows[] = {{"pairs", "10\\.0"},
                {"entity pairs", "1\\.0"},
                {"pairs within", "2\\.0"},
                {"pairs, packed", "10\\.0"},
                {"entity pairs, packed", "1\\.0"},
                {"pairs within, packed", "2\\.0"}};
    // After the label the pattern wants spaces and the 1, so "pairs" does not match the rows
    // "pairs within" or "pairs, packed", and each row is checked by its own line.
    for (const auto& row : rows)
        QVERIFY2(r.out.contains(
                     QRegularExpression(QStringLiteral("\n%1 +1 .* %2\n").arg(row.row, row.found))),
                 qPrintable(r.out));
    QVERIFY2(r.out.contains(QLatin1String("lie within 0.1 % of the drawing's larger side (1.001)")),
             qPrintable(r.out));
}

void TestTarnhost::durations_data() {
    QTest::addColumn<double>("seconds");
    QTest::addColumn<QString>("shown");
    QTest::newRow("microseconds") << 812.4e-6 << "812.4 us";
    QTest::newRow("just below a millisecond") << 0.99994e-3 << "999.9 us";
    QTest::newRow("rounds to a millisecond") << 0.99996e-3 << "1.0 ms";
    QTest::newRow("milliseconds") << 0.0123 << "12.3 ms";
    QTest::newRow("just below a second") << 0.99994 << "999.9 ms";
    QTest::newRow("rounds to a second") << 0.99996 << "1.00 s";
    QTest::newRow("seconds") << 7.6381 << "7.64 s";
    // There is no larger unit than the second: four minutes and ten seconds stay 250.00 s.
    QTest::newRow("minutes") << 250.0 << "250.00 s";
}

void TestTarnhost::durations() {
    QFETCH(double, seconds);
    QFETCH(QString, shown);
    QCOMPARE(tarnhost::duration(seconds), shown);
}

QTEST_GUILESS_MAIN(TestTarnhost)
#include "tst_tarnhost.moc"
