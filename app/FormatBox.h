#pragma once

#include <QComboBox>

// The output format box. Its closed face elides the chosen name in the
// middle when the box is narrower than the name ("to ALAC (…Codec)" keeps
// both ends readable), its tool tip names the chosen format in full, and its
// list opens wide enough for the longest name.
class CFormatBox : public QComboBox {
    Q_OBJECT
public:
    explicit CFormatBox(QWidget* parent = nullptr);

    // The text the closed box shows now (elided or whole).
    QString ShownText() const;
    // The tool tip names the chosen format.
    void UpdateToolTip();
    void showPopup() override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QRect TextRect() const;
};
