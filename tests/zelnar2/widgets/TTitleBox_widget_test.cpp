// The tile's title box must look exactly like the frameless, disabled line edit it stands for:
// same pixels for short, long (cut at the right edge), empty and odd texts, in the tile's font.
#include <QLineEdit>
#include <QtTest>

#include "zelnar2/widgets/ui/SongFont.h"
#include "zelnar2/widgets/ui/TTitleBox.h"

namespace {

// The tile's title colours: the button face behind grey text, in every state.
void StyleAsTitle(QWidget& box) {
  box.setFont(widgets::SongFont(14, true));
  box.setEnabled(false);
  QPalette pal = box.palette();
  const QColor face = pal.color(QPalette::Button);
  for (auto group : {QPalette::Active, QPalette::Inactive, QPalette::Disabled}) {
    pal.setColor(group, QPalette::Base, face);
    pal.setColor(group, QPalette::Text, QColor(0x66, 0x66, 0x66));
  }
  box.setPalette(pal);
  box.resize(250, QFontMetrics(box.font()).height());
}

}  // namespace

class TTitleBoxTest : public QObject {
  Q_OBJECT

 private slots:
  void looksLikeLineEdit_data();
  void looksLikeLineEdit();
  void textAndCursor();
};

void TTitleBoxTest::looksLikeLineEdit_data() {
  QTest::addColumn<QString>("title");
  QTest::addColumn<int>("cursor");
  QTest::newRow("short") << QStringLiteral(u"美味坚果") << 0;
  QTest::newRow("mixed") << QStringLiteral(u"2013新款 Nike 运动鞋 包邮!") << 0;
  QTest::newRow("cut at the right edge")
      << QStringLiteral(u"超长标题超长标题超长标题超长标题超长标题超长标题超长标题超长标题") << 0;
  QTest::newRow("long, cursor at the end")
      << QStringLiteral(u"超长标题超长标题超长标题超长标题超长标题超长标题超长标题超长标题") << -1;
  QTest::newRow("empty") << QString() << 0;
  QTest::newRow("control characters") << QStringLiteral(u"一\n二\t三\u2028四") << 0;
}

void TTitleBoxTest::looksLikeLineEdit() {
  QFETCH(QString, title);
  QFETCH(int, cursor);
  QLineEdit edit;
  edit.setFrame(false);
  StyleAsTitle(edit);
  TTitleBox box;
  StyleAsTitle(box);
  edit.setText(title);
  box.setText(title);
  if (cursor >= 0) {
    edit.setCursorPosition(cursor);
    box.setCursorPosition(cursor);
  }
  QCOMPARE(box.text(), edit.text());
  QCOMPARE(box.cursorPosition(), edit.cursorPosition());
  const QImage expected = edit.grab().toImage();
  const QImage actual = box.grab().toImage();
  QCOMPARE(actual.size(), expected.size());
  QVERIFY2(actual == expected, "the title box is drawn unlike the line edit");
}

void TTitleBoxTest::textAndCursor() {
  TTitleBox box;
  QCOMPARE(box.text(), QString());
  QVERIFY(!box.text().isNull());  // an empty text, as the line edit gives
  box.setText(QStringLiteral("abc"));
  QCOMPARE(box.cursorPosition(), 3);
  box.setCursorPosition(5);  // past the end: ignored
  QCOMPARE(box.cursorPosition(), 3);
  box.setCursorPosition(-2);
  QCOMPARE(box.cursorPosition(), 0);
  box.setText(QString(TTitleBox::kMaxLength + 10, QLatin1Char('x')));
  QCOMPARE(box.text().size(), TTitleBox::kMaxLength);
}

QTEST_MAIN(TTitleBoxTest)
#include "TTitleBox_widget_test.moc"
