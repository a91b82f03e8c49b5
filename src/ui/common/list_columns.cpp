#include "ui/common/list_columns.h"

#include <QEvent>
#include <QHeaderView>
#include <QScrollBar>
#include <QTableView>
#include <algorithm>
#include <vector>

namespace talvesso {

namespace {

constexpr int kLastColumnMinimum = 4;
constexpr int kYieldingMinimum = 80;

class TColumnFitter : public QObject {
 public:
  TColumnFitter(QTableView& view, const int* widths, int count, int yielding)
      : QObject(&view), View_(view), Widths_(widths, widths + count), Yielding_(yielding) {
    QHeaderView& header = *view.horizontalHeader();
    header.setMinimumSectionSize(kLastColumnMinimum);
    header.setStretchLastSection(false);
    Applied_ = Widths_[Yielding_];
    for (int c = 0; c < count; ++c) view.setColumnWidth(c, Widths_[c]);
    view.viewport()->installEventFilter(this);
    // The vertical scroll bar comes and goes with the rows; the room changes with it.
    connect(view.verticalScrollBar(), &QScrollBar::rangeChanged, this, [this] { Fit(); });
    // A column sized by hand: the last one takes up what is left again.
    connect(&header, &QHeaderView::sectionResized, this, [this](int section) {
      if (!Fitting_ && section != LastColumn()) Fit();
    });
  }

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override {
    if (event->type() == QEvent::Resize || event->type() == QEvent::Show) Fit();
    return QObject::eventFilter(watched, event);
  }

 private:
  int LastColumn() const { return static_cast<int>(Widths_.size()) - 1; }

  void Fit() {
    Fitting_ = true;
    QHeaderView& header = *View_.horizontalHeader();
    const int room = View_.viewport()->width();
    auto othersWidth = [&] {
      int sum = 0;
      for (int c = 0; c < LastColumn(); ++c) sum += header.sectionSize(c);
      return sum;
    };
    // The wide column gives way only while it still has the width it was given here.
    if (header.sectionSize(Yielding_) == Applied_) {
      const int spare = room - kLastColumnMinimum - (othersWidth() - Applied_);
      Applied_ = std::clamp(spare, kYieldingMinimum, Widths_[Yielding_]);
      header.resizeSection(Yielding_, Applied_);
    }
    header.resizeSection(LastColumn(), std::max(kLastColumnMinimum, room - othersWidth()));
    Fitting_ = false;
  }

  QTableView& View_;
  std::vector<int> Widths_;
  int Yielding_;
  int Applied_ = 0;
  bool Fitting_ = false;
};

}  // namespace

void FitColumnsToView(QTableView& view, const int* widths, int count, int yieldingColumn) {
  new TColumnFitter(view, widths, count, yieldingColumn);
}

}  // namespace talvesso
