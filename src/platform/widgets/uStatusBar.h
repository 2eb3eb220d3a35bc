#pragma once

#include <QList>
#include <QStatusBar>

class QLabel;

// The status line at the bottom of a window: text panels, left to right,
// each of a width of its own.
class TStatusBar : public QStatusBar {
  Q_OBJECT
public:
  explicit TStatusBar(QWidget *parent = nullptr);

  // Appends a panel; returns its index. A panel keeps its width, and cuts a
  // longer text short; one that grows with its text is at least as wide and
  // widens to show the whole of a longer text, as far as the bar has room
  // (it does not make the window wider), and narrows again for a shorter one.
  int AddPanel(int width, const QString &text = QString(), bool growWithText = false);
  int PanelCount() const { return static_cast<int>(FPanels.size()); }
  int PanelWidth(int index) const;
  QString PanelText(int index) const;
  // An index outside the panels changes nothing.
  void SetPanelText(int index, const QString &text);
  QLabel *PanelControl(int index) const { return FPanels.value(index); }

private:
  QList<QLabel *> FPanels;
};
