#pragma once
// The windows' dialogs in tests: records what the windows show and answers
// as the test scripted, so no modal box is ever left waiting for a user.

#include <QDialog>
#include <QList>
#include <QStringList>
#include <QUrl>

#include <functional>

#include "app/UserDialogs.h"

namespace kelvane {

class TFakeDialogs : public IUserDialogs {
public:
  struct TBox {
    QString Text;
    TMsgDlgType Type;
    TMsgDlgButtons Buttons;
  };

  // Answers for Yes/No boxes, used in order; No when none is left.
  QList<TModalResult> YesNoAnswers;
  // Answers of the open dialog and the folder chooser, used in order; a
  // dialog without an answer left is cancelled.
  QList<QStringList> OpenFileNamesAnswers;
  QStringList OpenPictureAnswers;
  QStringList BrowseFolderAnswers;
  QStringList OpenFileAnswers, SaveFileAnswers;
  // Called as a box or the top-level error box is shown, to look at the
  // windows at that moment.
  std::function<void(const QString&)> OnMessage;
  std::function<void(const QString&)> OnException;
  // What the program's own modal dialog does while "shown".
  std::function<int(QDialog&)> OnShowModal;
  // The MIME types the fake desktop has a program for, and whether opening
  // a document succeeds.
  QStringList ViewerTypes;
  QList<bool> OpenDocumentAnswers;  // used in order, then OpenDocumentResult
  bool OpenDocumentResult = true;

  QList<TBox> Boxes;
  QStringList Exceptions;
  QStringList Filters;
  QStringList PictureTitles;
  QStringList BrowseTitles;
  // The folder each file or folder dialog was opened at, in order.
  QStringList StartFolders;
  QList<QUrl> OpenedDocuments;
  int ShownDialogs = 0;

  TModalResult MessageDlg(const QString& text, TMsgDlgType type, TMsgDlgButtons buttons) override {
    Boxes.push_back({text, type, buttons});
    if (OnMessage) OnMessage(text);
    if (buttons == TMsgDlgButtons::mbOK) return TModalResult::mrOk;
    return YesNoAnswers.isEmpty() ? TModalResult::mrNo : YesNoAnswers.takeFirst();
  }
  void ShowException(const QString& message) override {
    Exceptions.push_back(message);
    if (OnException) OnException(message);
  }
  QStringList GetOpenFileNames(const QString& filter, const QString& folder) override {
    Filters.push_back(filter);
    StartFolders.push_back(folder);
    return OpenFileNamesAnswers.isEmpty() ? QStringList() : OpenFileNamesAnswers.takeFirst();
  }
  QString GetOpenPicture(const QString& title, const QString& filter, const QString& folder) override {
    PictureTitles.push_back(title);
    Filters.push_back(filter);
    StartFolders.push_back(folder);
    return OpenPictureAnswers.isEmpty() ? QString() : OpenPictureAnswers.takeFirst();
  }
  QString BrowseFolder(const QString& title, const QString& folder) override {
    BrowseTitles.push_back(title);
    StartFolders.push_back(folder);
    return BrowseFolderAnswers.isEmpty() ? QString() : BrowseFolderAnswers.takeFirst();
  }
  QString GetOpenFile(const QString& title, const QString&, const QString& folder) override {
    PictureTitles.push_back(title);
    StartFolders.push_back(folder);
    return OpenFileAnswers.isEmpty() ? QString() : OpenFileAnswers.takeFirst();
  }
  QString GetSaveFile(const QString& title, const QString&, const QString& folder) override {
    PictureTitles.push_back(title);
    StartFolders.push_back(folder);
    return SaveFileAnswers.isEmpty() ? QString() : SaveFileAnswers.takeFirst();
  }
  int ShowModal(QDialog& dialog) override {
    ++ShownDialogs;
    return OnShowModal ? OnShowModal(dialog) : QDialog::Rejected;
  }
  bool HasViewerFor(const QStringList& mimeTypes) override {
    for (const QString& type : mimeTypes)
      if (ViewerTypes.contains(type)) return true;
    return false;
  }
  bool OpenDocument(const QUrl& url) override {
    OpenedDocuments.push_back(url);
    return OpenDocumentAnswers.isEmpty() ? OpenDocumentResult : OpenDocumentAnswers.takeFirst();
  }
};

}  // namespace kelvane
