/*
 * Builds a status bar whose panels are QLabels owned by the bar and kept in FPanels in the order
 * they were added, so a panel's index is its position. The accessors look panels up with
 * QList::value, which gives nullptr outside the list, so they fall back to 0, an empty text or
 * nothing.
 */
#include "uStatusBar.h"

#include <QLabel>

TStatusBar::TStatusBar(QWidget *parent) : QStatusBar(parent) {
  setSizeGripEnabled(true);
  // The QLabel#statusPanel rule reaches only the labels named "statusPanel" in AddPanel.
  setStyleSheet(QStringLiteral("TStatusBar { background: #f1f1f1; border-top: 1px solid #d5d5d5; }"
                               "TStatusBar::item { border: none; }"
                               "QLabel#statusPanel { color: #444444; padding: 0px 6px;"
                               " border-right: 1px solid #d5d5d5; }"));
}

int TStatusBar::AddPanel(int width, const QString &text, bool growWithText) {
  auto *panel = new QLabel(text, this);
  panel->setObjectName(QStringLiteral("statusPanel"));
  if (growWithText) {
    // As wide as the text asks (its size hint), never narrower than the
    // width; a set minimum keeps a long text from raising the window's own.
    panel->setMinimumWidth(width);
    panel->setSizePolicy(QSizePolicy::Preferred, panel->sizePolicy().verticalPolicy());
  } else {
    panel->setFixedWidth(width);
  }
  // Plain text keeps a caller's text from being read as rich-text markup.
  panel->setTextFormat(Qt::PlainText);
  panel->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
  addWidget(panel);
  FPanels.append(panel);
  // The new panel was appended last, so its index is the count less one.
  return PanelCount() - 1;
}

int TStatusBar::PanelWidth(int index) const {
  const QLabel *panel = FPanels.value(index);
  return panel ? panel->width() : 0;
}

QString TStatusBar::PanelText(int index) const {
  const QLabel *panel = FPanels.value(index);
  return panel ? panel->text() : QString();
}

void TStatusBar::SetPanelText(int index, const QString &text) {
  if (QLabel *panel = FPanels.value(index))
    panel->setText(text);
}
