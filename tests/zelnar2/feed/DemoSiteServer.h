#pragma once

// The demo vendor site's nginx configuration, started on a free loopback port over a folder that
// the test fills. The server stops when the object goes.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QThread>
#include <stdexcept>
#include <string>

#include "tests/support/TempDir.h"

namespace testsupport {

class DemoSiteServer {
 public:
  DemoSiteServer() {
    port_ = FreePort();
    const std::string run = dir_.path() + "run";
    QDir().mkpath(QString::fromStdString(run));
    QDir().mkpath(QString::fromStdString(www()));
    QFile in(qEnvironmentVariable("ZELNAR_SOURCE_DIR") + "/tools/demosite/nginx.conf.in");
    if (!in.open(QIODevice::ReadOnly)) throw std::runtime_error("nginx.conf.in not found");
    QByteArray conf = in.readAll();
    conf.replace("@USER_LINE@", ::geteuid() == 0 ? "user root;" : "");
    conf.replace("@RUN@", QByteArray::fromStdString(run));
    conf.replace("@ROOT@", QByteArray::fromStdString(www()));
    conf.replace("@HOST@", "127.0.0.1");
    conf.replace("@PORT@", QByteArray::number(port_));
    conf = "daemon off;\n" + conf;
    const std::string confPath = dir_.write("run/nginx.conf", conf);

    const QString nginx = QFile::exists("/usr/sbin/nginx") ? "/usr/sbin/nginx" : "nginx";
    process_.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    process_.start(nginx,
                   {"-p", QString::fromStdString(run), "-c", QString::fromStdString(confPath), "-e",
                    QString::fromStdString(run + "/error.log")});
    if (!process_.waitForStarted(30000)) throw std::runtime_error("nginx does not start");
    for (int i = 0; i < 600 && !Accepts(); ++i) {
      if (process_.state() == QProcess::NotRunning) throw std::runtime_error("nginx stopped");
      QThread::msleep(50);
    }
    if (!Accepts()) throw std::runtime_error("nginx does not listen");
  }
  ~DemoSiteServer() {
    process_.terminate();
    if (!process_.waitForFinished(30000)) process_.kill(), process_.waitForFinished(30000);
  }

  // The folder that the server serves, with a trailing '/'.
  std::string www() const { return dir_.path() + "www/"; }
  std::string url() const { return "http://127.0.0.1:" + std::to_string(port_); }
  // A put file at www() + rel.
  void Put(const std::string& rel, const QByteArray& bytes) const {
    dir_.write("www/" + rel, bytes);
  }
  int port() const { return port_; }

  // A loopback port that nothing listens on right now.
  static int FreePort() {
    const int s = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof a;
    if (s < 0 || ::bind(s, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 ||
        ::getsockname(s, reinterpret_cast<sockaddr*>(&a), &len) != 0) {
      if (s >= 0) ::close(s);
      throw std::runtime_error("no free port");
    }
    ::close(s);
    return ntohs(a.sin_port);
  }

 private:
  bool Accepts() const {
    const int s = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    a.sin_port = htons(static_cast<uint16_t>(port_));
    const bool ok = s >= 0 && ::connect(s, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0;
    if (s >= 0) ::close(s);
    return ok;
  }

  TempDir dir_;
  QProcess process_;
  int port_ = 0;
};

}  // namespace testsupport
