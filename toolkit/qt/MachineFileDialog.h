// The open-file and save-file dialogs of the desktop program. They live on the simulated machine: the folder
// shown, the names typed and every message speak in Windows paths ("C:\Program Files\..."), the drives of the
// machine are the only places offered, and nothing outside the machine's folder can be reached. Windows paths
// become host paths through the machine's own mapping, which the program gives the backend (PathResolver).
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include <QDialog>
#include <QStringList>

#include "toolkit/Toolkit.h"
#include "toolkit/qt/QtToolkit.h"

class QComboBox;
class QLineEdit;
class QListWidget;
class QListWidgetItem;
class QPushButton;
class QToolButton;

namespace tk::qtui {

// One entry of a file dialog's filter text ("Brisquel Files (*.bqc)|*.bqc||"): its description and patterns.
struct FileFilter {
    std::string description;
    std::vector<std::string> patterns;
};
std::vector<FileFilter> ParseFileFilter(const std::string& filter);

// Where a name typed in folder leads, as a Windows path: "X:\..." (or "X:/...") stands alone, "\..." starts
// at the root of folder's drive, any other name is relative to folder. "." parts go, ".." parts take back the
// name before them; nothing when a ".." would leave the drive, or for names Windows keeps relative to a
// current folder per drive ("C:name") or for network names ("\\server\share").
std::optional<std::string> JoinWindowsPath(const std::string& folder, const std::string& typed);

// Appends "." and the extension when the file name has none; an empty extension changes nothing.
std::string AppendDefaultExtension(const std::string& path, const std::string& extension);

class MachineFileDialog : public QDialog {
public:
    // A dialog on the machine whose paths machinePaths finds, starting in startFolder (a Windows folder path;
    // "C:\" when it does not exist).
    MachineFileDialog(PathResolver machinePaths, const FileDialogRequest& request,
                      const std::string& startFolder, QWidget* parent);

    // The folder shown, as a Windows path ("C:\", "C:\Program Files").
    std::string Folder() const { return folder_; }
    // The path the user chose, once the dialog ended with it.
    std::optional<std::string> Chosen() const { return chosen_; }
    // The names listed in the folder shown, folders first ("Program Files\"), then the files that match.
    QStringList Listed() const;
    // Ends the dialog with this answer as it stands, whatever the dialog's options say: how a script plays
    // a user who has made up their mind. Nothing cancels.
    void Answer(const std::optional<std::string>& path);

    // The Open / Save button and Enter in the name field: takes what the name field holds.
    void accept() override;

    // The toolbar's Create New Folder button and the list's New Folder: a folder "New Folder" (or "New Folder
    // (2)", ...) in the folder shown, its name open for editing as Windows does. False when the machine
    // refuses it (the user is told).
    bool NewFolder();
    // Renames the entry name of the folder shown to newName, as the list's Rename does when its editing ends;
    // refused with Windows' messages for a name it cannot take.
    bool Rename(const QString& name, const QString& newName);
    // Deletes the entry name of the folder shown (a folder with everything in it) once the user agrees.
    bool Delete(const QString& name);

private:
    bool Navigate(const std::string& windowsFolder);
    void FillList();
    void FillLookIn();
    void Activated(QListWidgetItem* item);
    void Refuse(const QString& text);
    bool Ask(const QString& text, const QString& caption = QString());
    void ShowContextMenu(const QPoint& at);
    void Edited(QListWidgetItem* item);
    // The host path of the entry name in the folder shown; nothing (and the user told) when the machine
    // refuses it.
    std::optional<std::filesystem::path> EntryPath(const QString& name, const QString& action);
    // The host path of a Windows path of the machine, or nothing when the machine refuses the path.
    std::optional<std::filesystem::path> HostOf(const std::string& windowsPath, unsigned* status) const;

    PathResolver machinePaths_;
    FileDialogRequest request_;
    std::vector<FileFilter> filters_;
    std::string folder_;
    std::string pattern_; // a wildcard typed into the name field, which then filters the list instead
    std::optional<std::string> chosen_;

    QComboBox* lookIn_ = nullptr;
    QToolButton* up_ = nullptr;
    QToolButton* newFolder_ = nullptr;
    QListWidget* drives_ = nullptr;
    QListWidget* files_ = nullptr;
    QLineEdit* name_ = nullptr;
    QComboBox* type_ = nullptr;
    QPushButton* accept_ = nullptr;
};

} // namespace tk::qtui
