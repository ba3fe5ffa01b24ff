#pragma once

namespace quorvale {

class Gate {
 public:
  bool open() const { return open_; }
  bool isShut() const { return !open_; }  // flagged
  void seam();
  void reachedByTests();

 private:
  bool open_ = false;
};

// The library calls its own virtual; an override is no function of ours to call.
class Panel : public QWidget {
 protected:
  void paintEvent(QPaintEvent* event) override;
};

struct Dial {
  int turn() const { return 0; }
  int reset() { return 0; }
};

}  // namespace quorvale
