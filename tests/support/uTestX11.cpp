/*
 * Reads X11 state through the tests' own xcb connection, independent of Qt's. connection() opens
 * it lazily, once. atom, property and windowList turn names and properties into atoms, bytes and
 * 32-bit lists, and the public queries build titles, window types, stacking order and a window
 * manager check on top of them. TTestWindowManager starts openbox only when that check finds no
 * running window manager, and stops only the process it started.
 */
#include "uTestX11.h"

#include <QElapsedTimer>
#include <QThread>
#include <QWindow>
#include <cstdlib>
#include <cstring>
#include <xcb/xcb.h>

namespace {

// One connection of the tests' own to the X server of DISPLAY.
xcb_connection_t *connection() {
  // The lambda runs once, on first use. A failed connection is closed and stays null for the rest
  // of the process, so every later query answers empty or false.
  static xcb_connection_t *c = [] {
    xcb_connection_t *conn = xcb_connect(nullptr, nullptr);
    if (xcb_connection_has_error(conn)) {
      xcb_disconnect(conn);
      return static_cast<xcb_connection_t *>(nullptr);
    }
    return conn;
  }();
  return c;
}

xcb_window_t root() {
  xcb_connection_t *c = connection();
  // This is the root window of the first screen the server lists.
  return c ? xcb_setup_roots_iterator(xcb_get_setup(c)).data->root : 0;
}

xcb_atom_t atom(const char *name) {
  xcb_connection_t *c = connection();
  if (!c)
    return XCB_ATOM_NONE;
  xcb_intern_atom_reply_t *r =
      xcb_intern_atom_reply(c, xcb_intern_atom(c, 0, static_cast<uint16_t>(strlen(name)), name), nullptr);
  const xcb_atom_t a = r ? r->atom : xcb_atom_t(XCB_ATOM_NONE);
  free(r);
  return a;
}

// A property's bytes; none when the window does not have it.
std::optional<QByteArray> property(xcb_window_t window, xcb_atom_t name, xcb_atom_t type) {
  xcb_connection_t *c = connection();
  if (!c || name == XCB_ATOM_NONE)
    return std::nullopt;
  xcb_get_property_reply_t *r =
      xcb_get_property_reply(c, xcb_get_property(c, 0, window, name, type, 0, 1 << 20), nullptr);
  if (!r)
    return std::nullopt;
  std::optional<QByteArray> out;
  // A reply whose type is none means the window lacks the property. A present but empty property
  // gives an empty array, not none.
  if (r->type != XCB_ATOM_NONE) {
    const int bytes = xcb_get_property_value_length(r);
    out = QByteArray(static_cast<const char *>(xcb_get_property_value(r)), bytes);
  }
  free(r);
  return out;
}

// A list of 32-bit values (windows, atoms) of a property.
QList<xcb_window_t> windowList(const std::optional<QByteArray> &bytes) {
  QList<xcb_window_t> out;
  if (!bytes)
    return out;
  const auto *ids = reinterpret_cast<const uint32_t *>(bytes->constData());
  // Trailing bytes that do not fill a whole 32-bit value are ignored.
  for (qsizetype i = 0; i < bytes->size() / 4; ++i)
    out.append(ids[i]);
  return out;
}

bool windowExists(xcb_window_t window) {
  xcb_connection_t *c = connection();
  xcb_get_window_attributes_reply_t *r =
      xcb_get_window_attributes_reply(c, xcb_get_window_attributes(c, window), nullptr);
  free(r);
  // Only whether a reply came back is used, so the reply is freed before the check.
  return r != nullptr;
}

// Every window below the root, depth first.
void collect(xcb_window_t window, QList<xcb_window_t> &out) {
  xcb_connection_t *c = connection();
  xcb_query_tree_reply_t *r = xcb_query_tree_reply(c, xcb_query_tree(c, window), nullptr);
  if (!r)
    return;
  const xcb_window_t *children = xcb_query_tree_children(r);
  const int n = xcb_query_tree_children_length(r);
  // Each child comes right before its own descendants.
  for (int i = 0; i < n; ++i) {
    out.append(children[i]);
    collect(children[i], out);
  }
  free(r);
}

} // namespace

bool XApplicationRoundTrip() {
  // The server answers a client's requests in order, and the application
  // handles the events of its connection in order: the exposure of a window
  // mapped now comes after everything that came of the requests before.
  QWindow marker;
  // The 1 x 1 window skips the window manager and takes no focus, so it does not disturb the
  // windows under test. It is destroyed when the function returns.
  marker.setFlags(Qt::FramelessWindowHint | Qt::X11BypassWindowManagerHint | Qt::WindowDoesNotAcceptFocus);
  marker.setGeometry(0, 0, 1, 1);
  marker.show();
  return QTest::qWaitForWindowExposed(&marker);
}

std::optional<QString> XWindowTitle(WId window) {
  const auto id = static_cast<xcb_window_t>(window);
  // _NET_WM_NAME is read as UTF-8 and takes precedence; WM_NAME is read as Latin-1.
  if (const auto net = property(id, atom("_NET_WM_NAME"), atom("UTF8_STRING")))
    return QString::fromUtf8(*net);
  if (const auto plain = property(id, XCB_ATOM_WM_NAME, XCB_ATOM_STRING))
    return QString::fromLatin1(*plain);
  return std::nullopt;
}

QStringList XWindowTypes(WId window) {
  QStringList out;
  xcb_connection_t *c = connection();
  for (xcb_atom_t a :
       windowList(property(static_cast<xcb_window_t>(window), atom("_NET_WM_WINDOW_TYPE"), XCB_ATOM_ATOM))) {
    // Atoms whose names cannot be fetched are skipped; the others keep the property's order.
    xcb_get_atom_name_reply_t *r = xcb_get_atom_name_reply(c, xcb_get_atom_name(c, a), nullptr);
    if (!r)
      continue;
    out.append(QString::fromLatin1(xcb_get_atom_name_name(r), xcb_get_atom_name_name_length(r)));
    free(r);
  }
  return out;
}

QList<WId> XStackingOrder() {
  QList<WId> out;
  for (xcb_window_t w : windowList(property(root(), atom("_NET_CLIENT_LIST_STACKING"), XCB_ATOM_WINDOW)))
    out.append(w);
  return out;
}

QList<WId> XWindowsTitled(const QString &title) {
  QList<xcb_window_t> all;
  // With no connection, nothing is collected and the list is empty.
  if (connection())
    collect(root(), all);
  QList<WId> out;
  for (xcb_window_t w : all)
    if (XWindowTitle(w) == title)
      out.append(w);
  return out;
}

bool XWindowManagerRunning() {
  if (!connection())
    return false;
  const xcb_atom_t check = atom("_NET_SUPPORTING_WM_CHECK");
  // The root's property must name an existing window, which in turn must name itself in the same
  // property.
  const QList<xcb_window_t> fromRoot = windowList(property(root(), check, XCB_ATOM_WINDOW));
  if (fromRoot.isEmpty() || !windowExists(fromRoot.first()))
    return false;
  // A window manager that ended may leave the root's property behind; its
  // check window names itself only while it is there.
  return windowList(property(fromRoot.first(), check, XCB_ATOM_WINDOW)) == fromRoot;
}

TTestWindowManager::TTestWindowManager() {
  // A running window manager is used as it is, and no process is started, so the destructor then
  // does nothing.
  if (XWindowManagerRunning()) {
    FRunning = true;
    return;
  }
  if (!connection())
    return;
  FProcess = std::make_unique<QProcess>();
  // openbox's error output goes to the test's stderr, and its standard output is discarded.
  FProcess->setProcessChannelMode(QProcess::ForwardedErrorChannel);
  FProcess->setStandardOutputFile(QProcess::nullDevice());
  FProcess->start(QStringLiteral("openbox"), {QStringLiteral("--sm-disable")});
  if (!FProcess->waitForStarted(10000)) {
    FProcess.reset();
    return;
  }
  QElapsedTimer waited;
  waited.start();
  // The check runs every 50 ms until it passes, 10 seconds pass, or openbox exits. The assignment
  // in the condition leaves FRunning at the last result.
  while (!(FRunning = XWindowManagerRunning()) && waited.elapsed() < 10000 && FProcess->state() == QProcess::Running)
    QThread::msleep(50);
}

TTestWindowManager::~TTestWindowManager() {
  if (!FProcess)
    return;
  FProcess->terminate();
  // openbox gets 10 seconds to exit after terminate. Only then is it killed, with another 5
  // seconds to be reaped.
  if (!FProcess->waitForFinished(10000))
    FProcess->kill();
  FProcess->waitForFinished(5000);
}
