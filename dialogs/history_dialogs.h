#pragma once
#include <QDate>
#include <QDialog>

#include <cstdint>

class QCheckBox;
class QDateEdit;
class QLabel;
class QLineEdit;
class QSpinBox;
class QTimeEdit;

// Options -> History...: whether the receiving keeps a history, in which
// file, and for how many days. Stored in the settings on OK; they apply from
// the next radio or feed start on.
class CHistoryDialog : public QDialog {
    Q_OBJECT
public:
    explicit CHistoryDialog(QWidget* parent = nullptr);

    QCheckBox* enabledBox() const { return enabled_; }
    QLineEdit* fileEdit() const { return file_; }
    QSpinBox* daysBox() const { return days_; }
    QLabel* problemLabel() const { return problem_; }

    void accept() override;

private:
    QCheckBox* enabled_;
    QLineEdit* file_;
    QSpinBox* days_;
    QLabel* problem_;
};

// File -> Play back history...: a day and a time range of it (local time).
class CPlaybackDialog : public QDialog {
    Q_OBJECT
public:
    explicit CPlaybackDialog(QWidget* parent = nullptr, QDate day = QDate::currentDate());

    QDateEdit* dayEdit() const { return day_; }
    QTimeEdit* fromEdit() const { return from_; }
    QTimeEdit* toEdit() const { return to_; }
    QLabel* problemLabel() const { return problem_; }
    // The range chosen, milliseconds since 1970 UTC, once accepted.
    uint64_t fromMs() const { return fromMs_; }
    uint64_t toMs() const { return toMs_; }

    void accept() override;

private:
    QDateEdit* day_;
    QTimeEdit* from_;
    QTimeEdit* to_;
    QLabel* problem_;
    uint64_t fromMs_ = 0, toMs_ = 0;
};
