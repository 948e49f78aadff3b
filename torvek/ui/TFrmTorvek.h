#pragma once

#include <QElapsedTimer>
#include <QTimer>
#include <QWidget>
#include <cstdint>
#include <memory>

#include "platform/http/HttpClient.h"
#include "torvek/THttpObj.h"
#include "torvek/TUpdateRun.h"

class QPlainTextEdit;
class QProgressBar;

// The updater's one window: a progress bar over a log. Its first activation runs the whole
// update; the HTTP client's transfer events drive the bar, and the anti-freeze pump keeps the
// window painted and movable while a transfer blocks.
class TFrmTorvek : public QWidget {
  Q_OBJECT

 public:
  // The window class that a second updater looks for.
  static constexpr char kWindowClass[] = "TFrmTorvek";

  TFrmTorvek(torvek::UpdateSettings settings, torvek::IProcessStarter& starter,
             QWidget* parent = nullptr);
  ~TFrmTorvek() override;

  QProgressBar* ProgressBar1 = nullptr;
  QPlainTextEdit* MemoLog = nullptr;
  torvek::THttpObj IdHttpObj;

  // Runs the update; called once, on the window's first activation (or right after its first
  // paint when no activation comes).
  void FormActivate();
  void IdHttpObjWorkBegin(http::WorkMode mode, int64_t expected);
  void IdHttpObjWork(http::WorkMode mode, int64_t count);
  void IdHttpObjWorkEnd(http::WorkMode mode);

  torvek::TUpdateRun& Run() { return *run_; }
  // Whether the update run is under way, how many were started, and whether the program has
  // been asked to end.
  bool Updating() const { return updating_; }
  int RunsStarted() const { return runsStarted_; }
  bool TerminationRequested() const { return terminationRequested_; }

 protected:
  bool event(QEvent* e) override;
  void closeEvent(QCloseEvent* e) override;

 private:
  class Bridge;
  // Runs the update, the first time it is called: at the first activation or right after the
  // first paint, whichever comes first.
  void StartRun();
  void CreateComponents();
  void FitOuterSize();
  void RequestTermination();

  std::unique_ptr<Bridge> bridge_;
  std::unique_ptr<http::IPump> pump_;
  std::unique_ptr<http::AntiFreeze> IdAntiFreeze1;
  std::unique_ptr<torvek::TUpdateRun> run_;
  // The bar's maximum and value as last asked for (shown, or held back until barDue_ fires), when
  // the bar last changed, and the timer that shows what was held back.
  void ShowOnBar(int maximum, int value);
  void ApplyBar();
  int barMaximum_ = 0;
  int barValue_ = 0;
  QElapsedTimer barChanged_;
  QTimer barDue_;
  bool runStarted_ = false;
  bool painted_ = false;
  bool updating_ = false;
  bool closeRequested_ = false;
  bool terminationRequested_ = false;
  int runsStarted_ = 0;
};
