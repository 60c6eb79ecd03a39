/*
 * Runs an open or save dialog whose places are Windows paths while the disk is read and changed
 * through host paths. Typed or clicked names go through JoinWindowsPath to become full Windows
 * paths, HostOf asks the supplied resolver for the host path, and KindOf decides whether that
 * entry may be used. Navigate sets folder_ and refills both views; pattern_, or else the chosen
 * file type, decides which files FillList shows. List edits, New Folder and Delete change the disk
 * first and refresh the list afterwards. The dialog ends with a path through accept, which checks
 * the name field, or through Answer, which checks nothing.
 */
#include "toolkit/qt/MachineFileDialog.h"

#include <sys/stat.h>

#include <algorithm>
#include <cctype>

#include <QApplication>
#include <QComboBox>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QPushButton>
#include <QRegularExpression>
#include <QStyle>
#include <QToolButton>

#include "toolkit/qt/DialogView.h"
#include "toolkit/qt/MessageBoxView.h"

namespace tk::qtui {

namespace fs = std::filesystem;

namespace {

// Role on the items of files_ that holds true for a folder and false for a file.
constexpr int kIsFolder = Qt::UserRole;
constexpr int kName = Qt::UserRole + 1; // the entry's name on the machine, while its shown text is edited

// The longest name Windows keeps in a folder (MAX_PATH less the drive, the separator and the end).
constexpr std::size_t kLongestName = 255;

const QString kInvalidCharacters =
    QStringLiteral("A file name cannot contain any of the following characters:\n\t\\ / : * ? \" < > |");

// Gives one part more than there are separators, empty parts included: "a||" becomes "a", "", "",
// and an empty text gives one empty part. Callers skip or stop at the empty parts themselves.
std::vector<std::string> Split(const std::string& text, char separator) {
    std::vector<std::string> parts;
    std::string part;
    for (char c : text) {
        if (c == separator) {
            parts.push_back(part);
            part.clear();
        } else {
            part += c;
        }
    }
    parts.push_back(part);
    return parts;
}

bool HasWildcard(const std::string& text) {
    return text.find_first_of("*?") != std::string::npos;
}

// The last name of a Windows path and the folder before it ("C:\Dir\f.bqc" -> "C:\Dir", "f.bqc").
std::pair<std::string, std::string> SplitLast(const std::string& path) {
    const std::size_t slash = path.find_last_of('\\');
    if (slash == std::string::npos) {
        return {std::string(), path};
    }
    std::string folder = path.substr(0, slash);
    if (folder.size() == 2) {
        folder += '\\'; // "C:" is the root "C:\"
    }
    return {folder, path.substr(slash + 1)};
}

// A name the machine can hold and a Windows path can name.
bool IsWindowsName(const std::string& name) {
    // The cast matters where char is signed: a byte from 0x80 up would be negative, count as below
    // 0x20 and make names with accented letters invalid. An empty name passes, so Rename tests for
    // that itself.
    return std::none_of(name.begin(), name.end(), [](char c) {
        return static_cast<unsigned char>(c) < 0x20 ||
               std::string_view("<>:\"/\\|?*").find(c) != std::string::npos;
    });
}

// Other also stands for an entry that does not exist, so a result of Other does not tell a missing
// name from a link, a device or a file with several links.
enum class EntryKind { Folder, File, Other };

// What the machine lets the program open there: folders, and regular files with one link; never a host
// link, which could lead out of the machine.
EntryKind KindOf(const fs::path& path) {
    struct stat info {};
    // lstat describes a link itself, where stat would follow it and report the kind of its target.
    if (::lstat(path.c_str(), &info) != 0 || S_ISLNK(info.st_mode)) {
        return EntryKind::Other;
    }
    if (S_ISDIR(info.st_mode)) {
        return EntryKind::Folder;
    }
    return S_ISREG(info.st_mode) && info.st_nlink == 1 ? EntryKind::File : EntryKind::Other;
}

// An empty pattern list matches nothing.
bool Matches(const QString& name, const std::vector<std::string>& patterns) {
    for (const std::string& pattern : patterns) {
        // "*.*" is handled apart because as an expression it would demand a dot, while on Windows
        // it also takes names such as "README".
        if (pattern == "*.*" || pattern == "*") {
            return true;
        }
        // The converted expression is anchored to the whole name, so "*.txt" takes "NOTES.TXT" but
        // not "notes.txt.bak".
        const QRegularExpression expression(
            QRegularExpression::wildcardToRegularExpression(FromAnsi(pattern)),
            QRegularExpression::CaseInsensitiveOption);
        if (expression.match(name).hasMatch()) {
            return true;
        }
    }
    return false;
}

} // namespace

std::vector<FileFilter> ParseFileFilter(const std::string& filter) {
    const std::vector<std::string> parts = Split(filter, '|');
    std::vector<FileFilter> filters;
    // Descriptions and patterns alternate. "Text|*.txt;*.log||" splits into "Text", "*.txt;*.log",
    // "", "": the first pair makes an entry with two patterns, and the empty description at index
    // 2 ends the loop. A last description without patterns is dropped, since i + 1 must still be a
    // valid index.
    for (std::size_t i = 0; i + 1 < parts.size(); i += 2) {
        if (parts[i].empty()) {
            break; // the "||" that closes the list
        }
        FileFilter entry{parts[i], {}};
        for (const std::string& pattern : Split(parts[i + 1], ';')) {
            if (!pattern.empty()) {
                entry.patterns.push_back(pattern);
            }
        }
        filters.push_back(std::move(entry));
    }
    return filters;
}

// Works on the text alone and never looks at the disk, so the result may name something that does
// not exist. With folder "C:\Dir", "..\a.txt" gives "C:\a.txt", "\b" gives "C:\b" and "d:/x" gives
// "D:\x".
std::optional<std::string> JoinWindowsPath(const std::string& folder, const std::string& typed) {
    std::string text = typed;
    std::replace(text.begin(), text.end(), '/', '\\');
    if (text.starts_with("\\\\")) {
        return std::nullopt; // a network name
    }
    std::string drive;
    std::string rest;
    if (text.size() >= 2 && std::isalpha(static_cast<unsigned char>(text[0])) && text[1] == ':') {
        if (text.size() > 2 && text[2] != '\\') {
            return std::nullopt; // "C:name": relative to a current folder of its drive
        }
        drive = {static_cast<char>(std::toupper(static_cast<unsigned char>(text[0]))), ':'};
        // Skips the drive, colon and backslash; a bare "D:" leaves nothing and so means the root
        // "D:\".
        rest = text.size() > 2 ? text.substr(3) : std::string();
    } else {
        // A relative name needs a folder with a drive and its backslash; the length test also
        // keeps substr(3) below within the string. An empty folder_ therefore ends here.
        if (folder.size() < 3 || folder[1] != ':') {
            return std::nullopt;
        }
        drive = folder.substr(0, 2);
        // For the root "C:\" the part after the drive is empty, so the rest starts with a
        // backslash. The empty name this produces is skipped in the loop below.
        rest = text.starts_with('\\') ? text.substr(1) : folder.substr(3) + "\\" + text;
    }
    std::vector<std::string> names;
    for (const std::string& name : Split(rest, '\\')) {
        if (name == "..") {
            // A ".." at the root is refused instead of ignored, so the Up button does nothing
            // there.
            if (names.empty()) {
                return std::nullopt;
            }
            names.pop_back();
        } else if (!name.empty() && name != ".") {
            names.push_back(name);
        }
    }
    std::string path = drive + "\\";
    // The path already ends in the root's backslash, so the first name goes on without another
    // one. With no names the result stays "C:\".
    for (std::size_t i = 0; i < names.size(); ++i) {
        path += (i == 0 ? "" : "\\") + names[i];
    }
    return path;
}

std::string AppendDefaultExtension(const std::string& path, const std::string& extension) {
    if (extension.empty()) {
        return path;
    }
    // The search for a dot is limited to the last name: "C:\my.dir\notes" still gets its
    // extension, while "notes." counts as having one and stays as it is.
    const std::size_t nameStart = path.find_last_of("\\/");
    const std::string name = nameStart == std::string::npos ? path : path.substr(nameStart + 1);
    if (name.find('.') != std::string::npos) {
        return path;
    }
    return path + "." + extension;
}

// The order matters: widgets, file types and drives are filled before the signals are connected,
// and the start folder is opened before the initial name, which may be relative to it.
MachineFileDialog::MachineFileDialog(PathResolver machinePaths, const FileDialogRequest& request,
                                     const std::string& startFolder, QWidget* parent)
    : QDialog(parent), machinePaths_(std::move(machinePaths)), request_(request),
      filters_(ParseFileFilter(request.filter)) {
    setObjectName(QStringLiteral("file-dialog"));
    setWindowTitle(request.open ? QStringLiteral("Open") : QStringLiteral("Save As"));
    setWindowModality(Qt::ApplicationModal);

    lookIn_ = new QComboBox(this);
    lookIn_->setObjectName(QStringLiteral("look-in"));
    lookIn_->setMinimumContentsLength(36);
    up_ = new QToolButton(this);
    up_->setObjectName(QStringLiteral("up"));
    up_->setIcon(style()->standardIcon(QStyle::SP_FileDialogToParent));
    up_->setToolTip(QStringLiteral("Up One Level"));
    newFolder_ = new QToolButton(this);
    newFolder_->setObjectName(QStringLiteral("new-folder"));
    newFolder_->setIcon(style()->standardIcon(QStyle::SP_FileDialogNewFolder));
    newFolder_->setToolTip(QStringLiteral("Create New Folder"));
    drives_ = new QListWidget(this);
    drives_->setObjectName(QStringLiteral("drives"));
    drives_->setMaximumWidth(90);
    files_ = new QListWidget(this);
    files_->setObjectName(QStringLiteral("files"));
    files_->setMinimumSize(360, 200);
    files_->setEditTriggers(QAbstractItemView::EditKeyPressed); // F2 renames, as on Windows
    files_->setContextMenuPolicy(Qt::CustomContextMenu);
    name_ = new QLineEdit(this);
    name_->setObjectName(QStringLiteral("file-name"));
    type_ = new QComboBox(this);
    type_->setObjectName(QStringLiteral("file-type"));
    accept_ = new QPushButton(request.open ? QStringLiteral("&Open") : QStringLiteral("&Save"), this);
    accept_->setObjectName(QStringLiteral("accept"));
    accept_->setDefault(true);
    auto* cancel = new QPushButton(QStringLiteral("Cancel"), this);
    cancel->setObjectName(QStringLiteral("cancel"));

    auto* grid = new QGridLayout(this);
    auto* lookInLabel =
        new QLabel(request.open ? QStringLiteral("Look &in:") : QStringLiteral("Save &in:"), this);
    lookInLabel->setBuddy(lookIn_);
    grid->addWidget(lookInLabel, 0, 0);
    auto* tools = new QHBoxLayout;
    tools->setSpacing(2);
    tools->addWidget(up_);
    tools->addWidget(newFolder_);
    grid->addWidget(lookIn_, 0, 1, 1, 2);
    grid->addLayout(tools, 0, 3);
    grid->addWidget(drives_, 1, 0);
    grid->addWidget(files_, 1, 1, 1, 3);
    auto* nameLabel = new QLabel(QStringLiteral("File &name:"), this);
    nameLabel->setBuddy(name_);
    grid->addWidget(nameLabel, 2, 0);
    grid->addWidget(name_, 2, 1, 1, 2);
    grid->addWidget(accept_, 2, 3);
    auto* typeLabel =
        new QLabel(request.open ? QStringLiteral("Files of &type:") : QStringLiteral("Save as &type:"), this);
    typeLabel->setBuddy(type_);
    grid->addWidget(typeLabel, 3, 0);
    grid->addWidget(type_, 3, 1, 1, 2);
    grid->addWidget(cancel, 3, 3);

    for (const FileFilter& filter : filters_) {
        type_->addItem(FromAnsi(filter.description));
    }
    // The machine's drives: the folders drive_a .. drive_z that the mapping finds.
    for (char letter = 'A'; letter <= 'Z'; ++letter) {
        const std::string root = std::string(1, letter) + ":\\";
        unsigned status = 0;
        if (const auto host = HostOf(root, &status); host && KindOf(*host) == EntryKind::Folder) {
            auto* item = new QListWidgetItem(style()->standardIcon(QStyle::SP_DriveHDIcon),
                                             FromAnsi(root.substr(0, 2)), drives_);
            // The item shows "C:" but carries "C:\", because Navigate turns down a path shorter
            // than three characters. In this list the role holds the root, not the folder flag it
            // holds in files_.
            item->setData(Qt::UserRole, FromAnsi(root));
        }
    }

    connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
    connect(accept_, &QPushButton::clicked, this, &MachineFileDialog::accept);
    connect(up_, &QToolButton::clicked, this, [this] {
        if (const auto parentFolder = JoinWindowsPath(folder_, "..")) {
            Navigate(*parentFolder);
        }
    });
    connect(newFolder_, &QToolButton::clicked, this, &MachineFileDialog::NewFolder);
    connect(files_, &QListWidget::customContextMenuRequested, this, &MachineFileDialog::ShowContextMenu);
    connect(files_, &QListWidget::itemChanged, this, &MachineFileDialog::Edited);
    // activated is sent for the user's choice and not for setCurrentIndex, and the item's data
    // holds the full path behind the indented name.
    connect(lookIn_, &QComboBox::activated, this,
            [this](int index) { Navigate(ToAnsi(lookIn_->itemData(index).toString())); });
    connect(drives_, &QListWidget::itemClicked, this,
            [this](QListWidgetItem* item) { Navigate(ToAnsi(item->data(Qt::UserRole).toString())); });
    // A click on a folder leaves the name field alone, so a name already typed for saving survives
    // while the user looks around.
    connect(files_, &QListWidget::itemClicked, this, [this](QListWidgetItem* item) {
        if (!item->data(kIsFolder).toBool()) {
            name_->setText(item->text());
        }
    });
    connect(files_, &QListWidget::itemActivated, this, &MachineFileDialog::Activated);
    connect(type_, &QComboBox::currentIndexChanged, this, [this] {
        // A typed wildcard outranks the file type in FillList, so it must be dropped for the newly
        // chosen type to show.
        pattern_.clear();
        FillList();
    });

    // The initial name: a path opens its folder, a wildcard filters the list.
    std::string name = request.initialName;
    // If "C:\" cannot be opened either, folder_ stays empty and JoinWindowsPath then refuses
    // relative names.
    if (!Navigate(startFolder)) {
        Navigate("C:\\");
    }
    // "C:\Docs\a.bqc" opens "C:\Docs" and leaves "a.bqc" in the name field. When the folder cannot
    // be opened, the name is dropped and the start folder stays.
    if (name.find_first_of("\\/:") != std::string::npos) {
        const auto joined = JoinWindowsPath(folder_, name);
        name.clear();
        if (joined) {
            auto [folder, last] = SplitLast(*joined);
            if (Navigate(folder)) {
                name = last;
            }
        }
    }
    if (HasWildcard(name)) {
        pattern_ = name;
    }
    name_->setText(FromAnsi(name));
    // Navigate has already filled the list, but before pattern_ was known.
    FillList();
    name_->setFocus(Qt::OtherFocusReason);
}

// status is set on each call, and 0 is the one value that comes with a path. The others let accept
// choose its message.
std::optional<fs::path> MachineFileDialog::HostOf(const std::string& windowsPath, unsigned* status) const {
    fs::path host;
    *status = machinePaths_ ? machinePaths_(windowsPath, &host) : 3; // without the machine, no folder
    if (*status != 0) {
        return std::nullopt;
    }
    return host;
}

// Nothing in the dialog changes until each check has passed, so a failed call leaves the old
// folder on show. pattern_ is kept, so a typed wildcard goes on filtering in the next folder.
bool MachineFileDialog::Navigate(const std::string& windowsFolder) {
    unsigned status = 0;
    const auto host = HostOf(windowsFolder, &status);
    if (!host || KindOf(*host) != EntryKind::Folder || windowsFolder.size() < 3) {
        return false;
    }
    // The folder's names as the machine spells them, whatever letter case was typed.
    const auto drive = HostOf(windowsFolder.substr(0, 2) + "\\", &status);
    if (!drive) {
        return false;
    }
    // The path is rebuilt from the part of the host path below the drive's folder: with the drive
    // at "drive_c" and the host path "drive_c/Docs", "c:\docs" would become "c:\Docs". The drive
    // letter keeps the case it was given.
    std::string folder = windowsFolder.substr(0, 2) + "\\";
    bool first = true;
    for (const fs::path& part : host->lexically_relative(*drive)) {
        // Two equal paths give ".", which is how a drive's root arrives here; it must not become a
        // name.
        if (part == ".") {
            continue;
        }
        folder += (first ? "" : "\\") + part.string();
        first = false;
    }
    folder_ = folder;
    FillLookIn();
    FillList();
    // Three characters are a root such as "C:\", which has no folder above it.
    up_->setEnabled(folder_.size() > 3);
    return true;
}

void MachineFileDialog::FillLookIn() {
    // Clearing and filling would otherwise send the box's change signals.
    const QSignalBlocker blocker(lookIn_);
    lookIn_->clear();
    std::string path;
    int depth = 0;
    for (const std::string& name : Split(folder_, '\\')) {
        if (name.empty()) {
            continue;
        }
        // Builds the path of each level: "C:\Docs\Old" gives "C:\", then "C:\Docs", then
        // "C:\Docs\Old". A length of 3 means the path is still the root and already ends in a
        // backslash.
        path += path.empty() ? name + "\\" : (path.size() == 3 ? "" : "\\") + name;
        lookIn_->addItem(style()->standardIcon(depth == 0 ? QStyle::SP_DriveHDIcon : QStyle::SP_DirIcon),
                         QString(depth * 2, ' ') + FromAnsi(depth == 0 ? path.substr(0, 2) + "\\" : name),
                         FromAnsi(path));
        ++depth;
    }
    // The deepest level is added last and is the folder shown.
    lookIn_->setCurrentIndex(lookIn_->count() - 1);
    lookIn_->setToolTip(FromAnsi(folder_));
}

// Deletes the items of the list, so a caller must not use a QListWidgetItem pointer from before
// the call.
void MachineFileDialog::FillList() {
    files_->clear();
    unsigned status = 0;
    const auto host = HostOf(folder_, &status);
    if (!host) {
        return;
    }
    std::vector<std::string> patterns;
    // A typed wildcard comes first, then the chosen file type, and with no types at all every file
    // matches.
    if (!pattern_.empty()) {
        patterns = {pattern_};
    } else if (type_->currentIndex() >= 0 && type_->currentIndex() < static_cast<int>(filters_.size())) {
        patterns = filters_[static_cast<std::size_t>(type_->currentIndex())].patterns;
    } else {
        patterns = {"*"};
    }
    std::vector<QString> folders, files;
    std::error_code error;
    // The error code keeps an unreadable folder from throwing; the loop ends and the list shows
    // what was read until then.
    for (fs::directory_iterator it(*host, error), end; !error && it != end; it.increment(error)) {
        const std::string name = it->path().filename().string();
        // A host name with a character such as ":" has no Windows path that could name it, so it
        // is not offered.
        if (!IsWindowsName(name)) {
            continue;
        }
        switch (KindOf(it->path())) {
        // Folders skip the pattern test, or a filter such as "*.txt" would leave no way into them.
        case EntryKind::Folder:
            folders.push_back(FromAnsi(name));
            break;
        case EntryKind::File:
            if (Matches(FromAnsi(name), patterns)) {
                files.push_back(FromAnsi(name));
            }
            break;
        case EntryKind::Other:
            break;
        }
    }
    const auto byName = [](const QString& a, const QString& b) {
        return a.compare(b, Qt::CaseInsensitive) < 0;
    };
    std::sort(folders.begin(), folders.end(), byName);
    std::sort(files.begin(), files.end(), byName);
    const QSignalBlocker blocker(files_); // filling is not the user's editing
    for (const QString& name : folders) {
        auto* item = new QListWidgetItem(style()->standardIcon(QStyle::SP_DirIcon), name, files_);
        // The item already belongs to files_, so without the blocker each setData would send
        // itemChanged and call Edited.
        item->setData(kIsFolder, true);
        item->setData(kName, name);
        item->setFlags(item->flags() | Qt::ItemIsEditable);
    }
    for (const QString& name : files) {
        auto* item = new QListWidgetItem(style()->standardIcon(QStyle::SP_FileIcon), name, files_);
        item->setData(kIsFolder, false);
        item->setData(kName, name);
        item->setFlags(item->flags() | Qt::ItemIsEditable);
    }
}

std::optional<fs::path> MachineFileDialog::EntryPath(const QString& name, const QString& action) {
    const std::string text = ToAnsi(name);
    const auto joined = JoinWindowsPath(folder_, text);
    unsigned status = 0;
    // The name is tested on its own, not just the joined path: "Sub\x" would join well but lead
    // into another folder, and is refused because of its backslash.
    auto host = joined && IsWindowsName(text) ? HostOf(*joined, &status) : std::nullopt;
    if (!host) {
        Refuse(QStringLiteral("Cannot %1 %2: %3").arg(action, name, QStringLiteral("Access is denied.")));
    }
    return host;
}

bool MachineFileDialog::NewFolder() {
    QString name = QStringLiteral("New Folder");
    // The number runs one ahead of the name tried: 2 tries "New Folder", 3 tries "New Folder (2)",
    // and so on until a name is free.
    for (int copy = 2; copy < 1000; ++copy) {
        unsigned status = 0;
        const auto joined = JoinWindowsPath(folder_, ToAnsi(name));
        const auto host = joined ? HostOf(*joined, &status) : std::nullopt;
        if (!host) {
            Refuse(QStringLiteral("Unable to create the folder '%1'.\n\nAccess is denied.").arg(name));
            return false;
        }
        std::error_code error;
        // symlink_status does not follow links, so a link whose target is gone still counts as a
        // name in use.
        if (!fs::exists(fs::symlink_status(*host, error))) {
            // create_directory returns false without an error when the folder already exists, so
            // both results are tested.
            if (!fs::create_directory(*host, error) || error) {
                Refuse(QStringLiteral("Unable to create the folder '%1'.\n\nAccess is denied.").arg(name));
                return false;
            }
            FillList();
            // The new folder's name is open for editing, as Windows leaves it.
            for (int row = 0; row < files_->count(); ++row) {
                // The row is searched for after the refill, since sorting decides where the new
                // folder lands. When its editing ends, Edited carries out the rename.
                if (files_->item(row)->data(kName).toString() == name) {
                    files_->setCurrentRow(row);
                    files_->editItem(files_->item(row));
                }
            }
            return true;
        }
        name = QStringLiteral("New Folder (%1)").arg(copy);
    }
    return false;
}

// Runs for each itemChanged of the list; equal names mean there is nothing to rename.
void MachineFileDialog::Edited(QListWidgetItem* item) {
    const QString name = item->data(kName).toString();
    const QString typed = item->text();
    if (typed == name) {
        return;
    }
    // Without the blocker the setText below would call Edited again from within itself.
    const QSignalBlocker blocker(files_);
    item->setText(name); // the entry keeps its name until the machine has the new one
    if (Rename(name, typed)) {
        // The refill sorts the entry under its new name, and also drops a file that no longer
        // matches the filter. item is gone after it.
        FillList();
    }
}

// Changes the disk but not the list; Edited does the refill. An empty or unchanged name returns
// false without a message, which lets the user back out of an edit.
bool MachineFileDialog::Rename(const QString& name, const QString& newName) {
    const QString wanted = newName.trimmed();
    if (wanted.isEmpty() || wanted == name) {
        return false;
    }
    const std::string text = ToAnsi(wanted);
    // These checks come before EntryPath so that the user reads the exact reason instead of its
    // general "Access is denied."
    if (!IsWindowsName(text)) {
        Refuse(kInvalidCharacters);
        return false;
    }
    if (text.size() > kLongestName) {
        Refuse(QStringLiteral("Cannot rename %1: The filename or extension is too long.").arg(name));
        return false;
    }
    const auto from = EntryPath(name, QStringLiteral("rename"));
    if (!from) {
        return false;
    }
    const auto to = EntryPath(wanted, QStringLiteral("rename"));
    if (!to) {
        return false;
    }
    std::error_code error;
    // Names differing only in letter case are one name on Windows.
    const bool sameEntry = QString::compare(name, wanted, Qt::CaseInsensitive) == 0;
    // A change from "readme.txt" to "README.txt" skips this test, because the name found could be
    // the entry itself.
    if (!sameEntry && fs::exists(fs::symlink_status(*to, error))) {
        Refuse(
            QStringLiteral("Cannot rename %1: A file with the name you specified already exists. Specify a "
                           "different file name.")
                .arg(name));
        return false;
    }
    // The list leaves such entries out, but the entry may have changed on disk since the list was
    // filled, or the caller may have passed another name.
    if (KindOf(*from) == EntryKind::Other) {
        Refuse(QStringLiteral("Cannot rename %1: Access is denied.").arg(name));
        return false;
    }
    // A POSIX rename replaces an existing file without asking, so the test for a taken name has to
    // come first.
    fs::rename(*from, *to, error);
    if (error) {
        Refuse(QStringLiteral("Cannot rename %1: Access is denied.").arg(name));
        return false;
    }
    return true;
}

bool MachineFileDialog::Delete(const QString& name) {
    const auto host = EntryPath(name, QStringLiteral("delete"));
    if (!host) {
        return false;
    }
    const EntryKind kind = KindOf(*host);
    // Tested before the question, so that the user is not asked about something that would then be
    // refused.
    if (kind == EntryKind::Other) {
        Refuse(QStringLiteral("Cannot delete %1: Access is denied.").arg(name));
        return false;
    }
    const bool folder = kind == EntryKind::Folder;
    if (!Ask(folder ? QStringLiteral("Are you sure you want to remove the folder '%1' and all its contents?")
                          .arg(name)
                    : QStringLiteral("Are you sure you want to delete '%1'?").arg(name),
             folder ? QStringLiteral("Confirm Folder Delete") : QStringLiteral("Confirm File Delete"))) {
        return false;
    }
    std::error_code error;
    // remove_all follows no link: what a folder holds is deleted, never what a link in it points at.
    fs::remove_all(*host, error);
    // Refilled even after an error: remove_all can fail halfway, with part of a folder's contents
    // already deleted.
    FillList();
    if (error) {
        Refuse(QStringLiteral("Cannot delete %1: Access is denied.").arg(name));
        return false;
    }
    return true;
}

// at is in the coordinates of the list's viewport, as itemAt expects; empty space gives no item
// and leads to the New Folder menu.
void MachineFileDialog::ShowContextMenu(const QPoint& at) {
    QListWidgetItem* item = files_->itemAt(at);
    QMenu menu(this);
    menu.setObjectName(QStringLiteral("file-menu"));
    if (item != nullptr) {
        files_->setCurrentItem(item);
        // Delete takes a copy of the name, which stays valid when its refill destroys the items.
        const QString name = item->data(kName).toString();
        menu.addAction(QStringLiteral("&Select"), this, [this, item] { Activated(item); })
            ->setObjectName(QStringLiteral("select"));
        menu.addSeparator();
        menu.addAction(QStringLiteral("&Delete"), this, [this, name] { Delete(name); })
            ->setObjectName(QStringLiteral("delete"));
        menu.addAction(QStringLiteral("Rena&me"), this, [this, item] { files_->editItem(item); })
            ->setObjectName(QStringLiteral("rename"));
    } else {
        menu.addAction(QStringLiteral("New &Folder"), this, &MachineFileDialog::NewFolder)
            ->setObjectName(QStringLiteral("new-folder-item"));
    }
    // exec returns once the menu has closed, so the menu can live on the stack.
    menu.exec(files_->viewport()->mapToGlobal(at));
}

QStringList MachineFileDialog::Listed() const {
    QStringList names;
    for (int row = 0; row < files_->count(); ++row) {
        const QListWidgetItem* item = files_->item(row);
        // The backslash marks folders without doubt, because no listed name can contain one.
        names << item->text() + (item->data(kIsFolder).toBool() ? QStringLiteral("\\") : QString());
    }
    return names;
}

// A folder is opened and the dialog stays; a file goes through accept, so a double click meets the
// same checks as a typed name.
void MachineFileDialog::Activated(QListWidgetItem* item) {
    if (item->data(kIsFolder).toBool()) {
        if (const auto into = JoinWindowsPath(folder_, ToAnsi(item->text()))) {
            Navigate(*into);
        }
        return;
    }
    name_->setText(item->text());
    accept();
}

void MachineFileDialog::Refuse(const QString& text) {
    MessageBoxView box(this, windowTitle(), text, MessageIcon::Warning);
    box.exec();
}

bool MachineFileDialog::Ask(const QString& text, const QString& caption) {
    // Yes and No, No the default; neither Escape nor the close box answers.
    MessageBoxView box(this, caption.isEmpty() ? windowTitle() : caption, text, MessageIcon::Warning,
                       {QStringLiteral("&Yes"), QStringLiteral("&No")}, 1, -1);
    box.exec();
    // Chosen is compared with the position in the button list, where 0 is Yes; any other outcome
    // counts as a refusal.
    return box.Chosen() == 0;
}

void MachineFileDialog::Answer(const std::optional<std::string>& path) {
    chosen_ = path;
    if (path) {
        // The base class is named on purpose: the accept of this class would check the name field
        // and could put up a message box instead of ending.
        QDialog::accept();
    } else {
        QDialog::reject();
    }
}

// Takes the first meaning that fits: an empty field, a wildcard, a folder, then a file. The first
// three keep the dialog open, and only a file name that passes the checks ends it.
void MachineFileDialog::accept() {
    const QString typed = name_->text().trimmed();
    const std::string text = ToAnsi(typed);
    const QString pathMissing =
        typed + QStringLiteral("\nPath does not exist.\nCheck the path and try again.");
    // With nothing typed, Enter or the button opens the folder selected in the list, if there is
    // one.
    if (text.empty()) {
        QListWidgetItem* item = files_->currentItem();
        if (item != nullptr && item->data(kIsFolder).toBool()) {
            Activated(item);
        }
        return;
    }
    if (HasWildcard(text)) {
        // A pattern filters the list; a folder before it is opened first.
        const std::size_t slash = text.find_last_of("\\/");
        if (slash != std::string::npos) {
            // The separator stays on the folder part: for "\*.txt" that leaves "\", the drive's
            // root, where an empty text would mean the folder shown. "Docs\*.txt" opens "Docs" and
            // keeps "*.txt".
            const auto folder = JoinWindowsPath(folder_, text.substr(0, slash + 1));
            if (!folder || !Navigate(*folder)) {
                Refuse(pathMissing);
                return;
            }
        }
        pattern_ = text.substr(slash == std::string::npos ? 0 : slash + 1);
        name_->setText(FromAnsi(pattern_));
        // Needed even after Navigate, which filled the list with the previous pattern.
        FillList();
        return;
    }
    const auto joined = JoinWindowsPath(folder_, text);
    unsigned status = 0;
    auto host = joined ? HostOf(*joined, &status) : std::nullopt;
    if (!host) {
        // When the join itself failed, status is still 0 and the message falls through to the
        // missing path.
        if (status == kErrorFilenameTooLong) {
            Refuse(typed + QStringLiteral("\nThe filename or extension is too long."));
        } else {
            Refuse(status == kErrorInvalidName ? typed + QStringLiteral("\nThe file name is not valid.")
                                               : pathMissing);
        }
        return;
    }
    if (KindOf(*host) == EntryKind::Folder) {
        Navigate(*joined);
        // Replaces the folder's name with the wildcard still in force, or empties the field when
        // there is none.
        name_->setText(FromAnsi(pattern_));
        return;
    }
    // The default extension goes to a name without one; an open dialog first takes a file of the name as
    // typed.
    std::string path = *joined;
    // With the extension "txt", opening "notes" takes a file "notes" if there is one and otherwise
    // tries "notes.txt". Saving "notes" goes to "notes.txt" even when "notes" exists.
    if (!(request_.open && KindOf(*host) == EntryKind::File)) {
        path = AppendDefaultExtension(path, request_.defaultExtension);
        // The longer name is a different entry, so its host path is looked up again; the checks
        // below must see the file that will be returned.
        if (path != *joined && !(host = HostOf(path, &status))) {
            Refuse(pathMissing);
            return;
        }
    }
    const bool exists = KindOf(*host) == EntryKind::File;
    const QString shown = FromAnsi(path);
    // Without this flag an open dialog also returns the path of a file that does not exist.
    if (request_.open && (request_.flags & OFN_FILEMUSTEXIST) != 0 && !exists) {
        Refuse(shown + QStringLiteral("\nFile not found.\nCheck the file name and try again."));
        return;
    }
    // Asked after the extension is added, so the question names the file that would be replaced. A
    // No keeps the dialog open with the name still in its field.
    if (!request_.open && (request_.flags & OFN_OVERWRITEPROMPT) != 0 && exists &&
        !Ask(shown + QStringLiteral(" already exists.\nDo you want to replace it?"))) {
        return;
    }
    chosen_ = path;
    QDialog::accept();
}

} // namespace tk::qtui
