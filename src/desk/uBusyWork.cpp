/*
 * Implements the busy scope: the outermost open TBusyWork installs one application-wide event
 * filter, nested scopes only raise a depth count, and the last scope to end deletes the filter and
 * replays the window closes it refused. RunErased runs the work on a std::thread while a local
 * QEventLoop spins on this thread; the worker posts a queued quit when it ends, and exceptions are
 * carried back through an exception_ptr. WaitUntil instead polls a predicate from a timer inside
 * its own loop. Input is dropped only while at least one scope is open, and each scope holds the
 * wait cursor for its lifetime.
 */
#include "uBusyWork.h"

#include <QApplication>
#include <QCloseEvent>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QGuiApplication>
#include <QPointer>
#include <QTimer>
#include <QWidget>
#include <QWindow>
#include <atomic>
#include <thread>

namespace {

// Drops input to the program's windows while a busy scope is open.
class TInputBlocker : public QObject {
public:
  // The work may be started from a modal dialog: that dialog is blocked
  // like every other window, only those opened later take input.
  TInputBlocker() : FModalBefore(QApplication::activeModalWidget()), FPopupBefore(QApplication::activePopupWidget()) {}

  // Top-level windows whose close was refused while busy, each listed once; QPointer turns null
  // for a window deleted meanwhile, which is then skipped when the closes are replayed.
  QList<QPointer<QWidget>> PendingClose;

protected:
  // The filter sits on the application instance, so returning true swallows the event for every
  // object; input aimed at a dialog or popup opened after the scope began passes through.
  bool eventFilter(QObject *watched, QEvent *event) override {
    switch (event->type()) {
    case QEvent::MouseButtonPress:
    case QEvent::MouseButtonRelease:
    case QEvent::MouseButtonDblClick:
    case QEvent::MouseMove:
    case QEvent::Wheel:
    case QEvent::KeyPress:
    case QEvent::KeyRelease:
    case QEvent::ShortcutOverride:
    case QEvent::Shortcut:
    case QEvent::ContextMenu:
    case QEvent::DragEnter:
    case QEvent::DragMove:
    case QEvent::Drop:
    case QEvent::TouchBegin:
    case QEvent::TouchUpdate:
    case QEvent::TouchEnd:
    case QEvent::TabletPress:
    case QEvent::TabletMove:
    case QEvent::TabletRelease:
    case QEvent::NonClientAreaMouseButtonPress:
    case QEvent::NonClientAreaMouseButtonDblClick:
      return !InDialog(watched);
    case QEvent::Close:
      // The close of a top-level window outside such a dialog is refused and remembered rather
      // than lost, so the window still closes once the last scope ends; closes of child widgets
      // pass unchanged.
      if (auto *w = qobject_cast<QWidget *>(watched); w && w->isWindow() && !InDialog(watched)) {
        if (!PendingClose.contains(w))
          PendingClose.append(w);
        event->ignore();
        return true;
      }
      return false;
    default:
      return false;
    }
  }

private:
  // Whether the object belongs to a modal dialog or a popup opened while
  // the work runs.
  bool InDialog(QObject *o) const {
    // A modal or popup that was already active when the blocker was made counts as none, so the
    // dialog the work started from stays blocked.
    QWidget *modal = QApplication::activeModalWidget();
    QWidget *popup = QApplication::activePopupWidget();
    if (modal && modal == FModalBefore)
      modal = nullptr;
    if (popup && popup == FPopupBefore)
      popup = nullptr;
    if (!modal && !popup)
      return false;
    QWidget *w = qobject_cast<QWidget *>(o);
    // Events may target the QWindow rather than a widget: it matches when it is the native window
    // of the new modal or popup.
    if (!w)
      if (auto *window = qobject_cast<QWindow *>(o))
        for (QWidget *top : {modal, popup})
          if (top && top->windowHandle() == window)
            return true;
    // A widget matches when it is the new modal or popup itself or lies inside it.
    for (QWidget *top : {modal, popup})
      if (w && top && (w == top || top->isAncestorOf(w)))
        return true;
    return false;
  }

  QPointer<QWidget> FModalBefore;
  QPointer<QWidget> FPopupBefore;
};

// Count of open busy scopes; GBlocker exists only while this is above zero and an application
// object existed when the first scope opened.
int GDepth = 0;
TInputBlocker *GBlocker = nullptr;

} // namespace

TBusyWork::TBusyWork() {
  // The depth is counted even without an application object, so the destructor's decrement stays
  // balanced.
  if (GDepth++ == 0 && QCoreApplication::instance()) {
    GBlocker = new TInputBlocker;
    QCoreApplication::instance()->installEventFilter(GBlocker);
  }
  // One override cursor per scope, matched by the one restore in the destructor, so nested scopes
  // stack and unwind in step.
  QGuiApplication::setOverrideCursor(Qt::WaitCursor);
}

TBusyWork::~TBusyWork() {
  QGuiApplication::restoreOverrideCursor();
  if (--GDepth == 0 && GBlocker) {
    // The list is copied out because it lives in the blocker about to be deleted.
    const QList<QPointer<QWidget>> pending = GBlocker->PendingClose;
    delete GBlocker; // also removes the filter
    GBlocker = nullptr;
    for (const QPointer<QWidget> &w : pending)
      if (w)
        QTimer::singleShot(0, w.data(), [w] {
          if (w)
            w->close();
        });
  }
}

bool TBusyWork::Active() { return GDepth > 0; }

void TBusyWork::RunErased(const std::function<void()> &work, const std::function<void()> &tick) {
  // The worker writes failure and done; this thread reads failure only after join, and done is
  // atomic because it is tested while the worker may still run.
  std::exception_ptr failure;
  std::atomic<bool> done{false};
  QEventLoop loop;
  std::thread worker([&] {
    try {
      work();
    } catch (...) {
      failure = std::current_exception();
    }
    done = true;
    // Queued so quit is handled on the loop's own thread; if exec has not started yet, the event
    // waits in the queue and ends the loop as soon as it runs.
    QMetaObject::invokeMethod(
        &loop, [&loop] { loop.quit(); }, Qt::QueuedConnection);
  });
  QTimer timer;
  if (tick) {
    QObject::connect(&timer, &QTimer::timeout, &loop, [&tick] { tick(); });
    timer.start(100);
  }
  // Work that has already finished skips the loop; its posted quit is removed below rather than
  // ending a later loop.
  if (!done)
    loop.exec();
  // Joined before returning, because the worker's lambda refers to this frame's locals.
  worker.join();
  // The quit posted after the loop had ended already goes with the loop.
  QCoreApplication::removePostedEvents(&loop);
  // One last tick after the work, so a progress display shows its final state.
  if (tick)
    tick();
  if (failure)
    std::rethrow_exception(failure);
}

void TBusyWork::Wait(int milliseconds, const std::function<void()> &tick) {
  QElapsedTimer clock;
  clock.start();
  // Polls every `milliseconds`, bounded to 1..20: Wait(100) polls every 20 ms and Wait(5) every 5
  // ms.
  WaitUntil([&] { return clock.elapsed() >= milliseconds; }, tick, qBound(1, milliseconds, 20));
}

void TBusyWork::WaitUntil(const std::function<bool()> &done, const std::function<void()> &tick, int intervalMs) {
  // A predicate already true returns without entering the loop or calling tick.
  if (done())
    return;
  QEventLoop loop;
  QTimer poll;
  QElapsedTimer sinceTick;
  sinceTick.start();
  QObject::connect(&poll, &QTimer::timeout, &loop, [&] {
    // tick is limited to about once per 100 ms whatever the poll interval, while done is tested on
    // every poll.
    if (tick && sinceTick.elapsed() >= 100) {
      sinceTick.restart();
      tick();
    }
    if (done())
      loop.quit();
  });
  poll.start(intervalMs);
  loop.exec();
}
