// Builds the window's controls: positions, sizes, captions, limits, colours.
#include <QTabBar>

#include "app/AlignLayout.h"
#include "app/FrmVarnel.h"
#include "app/QtBig5.h"
#include "app/WindowTexts.h"

namespace app {
namespace {

// A colour from its colour number: red in the lowest byte, then green, then blue.
QColor DesignColour(unsigned number) {
  // Blue is shifted down without a mask, so the number must fit in 24 bits. For example 13565949
  // is 0xCEFFFD: the lowest byte gives red 253, the next green 255, the highest blue 206.
  return QColor(number & 0xFF, (number >> 8) & 0xFF, number >> 16);
}
const QColor kInputColour = DesignColour(13565949);   // pale yellow: fields the operator types
const QColor kDisplayColour = DesignColour(8437759);  // light orange: fields the system fills
const QColor kMemo3Colour = DesignColour(8454016);

const char* const kWindowFont = "AR PL UMing TW";

// Makes a named child widget. The parent comes first in the constructor call and the extra
// arguments follow it, so a widget class fits only if its constructor takes them in that order. A
// widget with a parent is deleted by it; with a null parent the caller has to hand it over.
template <typename Widget, typename... Args>
Widget* Make(const char* name, QWidget* parent, Args&&... args) {
  auto* widget = new Widget(parent, std::forward<Args>(args)...);
  widget->setObjectName(name);
  return widget;
}

// The window texts are Big5 bytes, so each one passes through here before Qt gets it.
QString Q(const std::string& big5) { return app::big5::ToQString(big5); }

void Place(QWidget* widget, int left, int top, int width, int height) {
  widget->setGeometry(left, top, width, height);
}

// A pixelSize of 0 keeps the font the label takes from its parent.
QLabel* MakeLabel(const char* name, QWidget* parent, const std::string& caption, int left, int top,
                  int pixelSize = 0) {
  auto* label = Make<QLabel>(name, parent);
  label->setText(Q(caption));
  if (pixelSize) {
    QFont font = label->font();
    font.setPixelSize(pixelSize);
    label->setFont(font);
  }
  // No layout manages these labels, so they take their size here. This has to follow the text and
  // the font, or the size would be measured for something else and the caption could be cut off.
  label->adjustSize();
  label->move(left, top);
  return label;
}

QFrame* MakePanel(const char* name, QWidget* parent, QFrame::Shadow bevel = QFrame::Raised) {
  auto* panel = Make<QFrame>(name, parent);
  panel->setFrameStyle(QFrame::Panel | bevel);
  panel->setLineWidth(1);
  return panel;
}

QToolButton* MakeSpeedButton(const char* name, QWidget* parent, const std::string& caption,
                             bool flat) {
  auto* button = Make<QToolButton>(name, parent);
  button->setText(Q(caption));
  button->setAutoRaise(flat);
  button->setFocusPolicy(Qt::NoFocus);  // speed buttons never take the focus
  return button;
}

// Sets both colour roles because entry fields paint their background with Base and other widgets
// with Window. The rest of the widget's palette is kept.
void Colour(QWidget* widget, const QColor& colour) {
  QPalette palette = widget->palette();
  palette.setColor(QPalette::Base, colour);
  palette.setColor(QPalette::Window, colour);
  widget->setPalette(palette);
  widget->setAutoFillBackground(true);
}

// Changes only size and weight and keeps the family already set. Leaving out `bold` switches bold
// off.
void SetPixelFont(QWidget* widget, int pixelSize, bool bold = false) {
  QFont font = widget->font();
  font.setPixelSize(pixelSize);
  font.setBold(bold);
  widget->setFont(font);
}

// The field can still be clicked, so its text can be selected and copied although it cannot be
// typed over.
Big5Edit* MakeDisplayField(const char* name, QWidget* parent) {
  auto* edit = Make<Big5Edit>(name, parent);
  edit->setReadOnly(true);
  edit->setFocusPolicy(Qt::ClickFocus);  // no tab stop
  Colour(edit, kDisplayColour);
  return edit;
}

}  // namespace

// Builds from the outside in: the window font first, because labels measure themselves as they are
// made, then the panels, then the builders that fill them. BuildHeaderPanel needs Panel1,
// BuildCorrectionPanel needs Panel4, and BuildStatusPanels needs Panel5, Panel6 and Panel7.
void TFormVarnel::BuildWindow() {
  const WindowTexts& t = Texts();
  setWindowTitle(Q(t.Caption));
  // The outer size is 812 x 599; the client area is that less the window frame.
  resize(804, 565);
  setBackgroundRole(QPalette::Button);
  QFont font(kWindowFont);
  font.setPixelSize(13);
  setFont(font);

  auto* layout = new AlignLayout(this);
  Panel1 = MakePanel("Panel1", this);
  PageControl1 = Make<QTabWidget>("PageControl1", this);
  PageControl1->tabBar()->setFocusPolicy(Qt::NoFocus);
  layout->AddAligned(Panel1, TAlign::Top, 74);
  layout->AddAligned(PageControl1, TAlign::Client);

  BuildHeaderPanel();

  // Made without a parent because addTab puts the page into the tab widget, which owns it from
  // then on.
  TabSheet1 = Make<QWidget>("TabSheet1", nullptr);
  PageControl1->addTab(TabSheet1, Q(t.TabSheet1));
  Panel3 = MakePanel("Panel3", TabSheet1);
  (new AlignLayout(TabSheet1))->AddAligned(Panel3, TAlign::Client);
  auto* panel3Layout = new AlignLayout(Panel3);
  Panel4 = MakePanel("Panel4", Panel3);
  Panel5 = MakePanel("Panel5", Panel3, QFrame::Sunken);
  Panel6 = MakePanel("Panel6", Panel3, QFrame::Sunken);
  Panel7 = MakePanel("Panel7", Panel3);
  panel3Layout->AddAligned(Panel4, TAlign::Top, 135);
  panel3Layout->AddAligned(Panel5, TAlign::Bottom, 41);
  panel3Layout->AddAligned(Panel6, TAlign::Right, 166);
  panel3Layout->AddAligned(Panel7, TAlign::Client);

  BuildCorrectionPanel();
  BuildStatusPanels();

  // A child of the window itself and in no layout, so it keeps this fixed place. Being made after
  // PageControl1, it lies above the tabs when shown.
  Memo3 = Make<QPlainTextEdit>("Memo3", this);
  Place(Memo3, 312, 304, 481, 257);
  Memo3->setPlainText("Memo3");
  Colour(Memo3, kMemo3Colour);
  Memo3->hide();

  // Has to come last, as it links controls made by all three builders.
  SetTabOrder();
}

// Positions inside GroupBox1 count from the group box's own corner, not from the window's.
void TFormVarnel::BuildHeaderPanel() {
  const WindowTexts& t = Texts();
  auto* layout = new AlignLayout(Panel1);
  Panel2 = Make<QFrame>("Panel2", Panel1);  // an empty strip, no bevel
  GroupBox1 = Make<QGroupBox>("GroupBox1", Panel1);
  GroupBox1->setTitle(Q(t.GroupBox1));
  layout->AddAligned(Panel2, TAlign::Top, 14);
  layout->AddAligned(GroupBox1, TAlign::Top, 53);

  Label6 = MakeLabel("Label6", GroupBox1, t.Label6, 8, 24);
  MaskEdit1 = Make<TMaskEdit>("MaskEdit1", GroupBox1);
  Place(MaskEdit1, 69, 19, 76, 21);
  Label1 = MakeLabel("Label1", GroupBox1, t.Label1, 176, 24);
  Ed_Mchno = Make<Big5Edit>("Ed_Mchno", GroupBox1, 4);
  Place(Ed_Mchno, 210, 20, 47, 21);
  Label2 = MakeLabel("Label2", GroupBox1, t.Label2, 264, 24);
  Ed_Salno = Make<Big5Edit>("Ed_Salno", GroupBox1, 5);
  Place(Ed_Salno, 284, 20, 61, 21);
  SpeedButton1 = MakeSpeedButton("SpeedButton1", GroupBox1, t.SpeedButton1, true);
  Place(SpeedButton1, 352, 16, 73, 26);
  SpeedButton3 = MakeSpeedButton("SpeedButton3", GroupBox1, t.SpeedButton3, true);
  Place(SpeedButton3, 432, 16, 80, 27);
  for (QWidget* field : std::initializer_list<QWidget*>{MaskEdit1, Ed_Mchno, Ed_Salno})
    Colour(field, kInputColour);
}

// Positions count from the corner of Panel4, which is 135 pixels high. The lowest row of buttons
// ends at 102 + 28 = 130, so a further row needs a taller panel in BuildWindow.
void TFormVarnel::BuildCorrectionPanel() {
  const WindowTexts& t = Texts();
  QWidget* p = Panel4;
  Label3 = MakeLabel("Label3", p, t.Label3, 16, 16);
  Ed_Vip = Make<Big5Edit>("Ed_Vip", p);
  Place(Ed_Vip, 80, 11, 121, 21);
  Label7 = MakeLabel("Label7", p, t.Label7, 216, 16);
  Ed_Name = MakeDisplayField("Ed_Name", p);
  Place(Ed_Name, 280, 11, 121, 21);
  Ed_Memberid = MakeDisplayField("Ed_Memberid", p);
  Place(Ed_Memberid, 400, 11, 89, 21);
  SpeedButton2 = MakeSpeedButton("SpeedButton2", p, t.SpeedButton2, true);
  Place(SpeedButton2, 520, 8, 80, 27);
  // Stays disabled until Ed_VipKeyDown has found the member. TellOutcome disables it again after a
  // save, so each save needs a new lookup.
  SpeedButton2->setEnabled(false);

  Label8 = MakeLabel("Label8", p, t.Label8, 17, 45);
  // Read in two places: SpeedButton4Click checks and saves it, and ChangeInvoice passes it along
  // with the invoice kind.
  Ed_BusNum = Make<Big5Edit>("Ed_BusNum", p, 8);
  Place(Ed_BusNum, 80, 41, 121, 21);
  SpeedButton4 = MakeSpeedButton("SpeedButton4", p, t.SpeedButton4, false);
  Place(SpeedButton4, 208, 38, 97, 28);

  fcImageBtn134 = Make<QPushButton>("fcImageBtn134", p);
  fcImageBtn134->setText(Q(t.FcImageBtn134));
  fcImageBtn134->setFlat(true);
  Place(fcImageBtn134, 315, 36, 132, 32);
  fcImageBtn134->hide();
  Prn_NameBox = Make<QComboBox>("Prn_NameBox", p);
  Prn_NameBox->setEditable(true);
  Prn_NameBox->setFont(QFont("MS Sans Serif"));
  // Has to follow the line that sets the family: SetPixelFont starts from the widget's current
  // font, and a new QFont set afterwards would drop the size and the bold.
  SetPixelFont(Prn_NameBox, 11, true);
  Place(Prn_NameBox, 447, 42, 242, 21);
  Prn_NameBox->hide();
  SpeedButton5 = MakeSpeedButton("SpeedButton5", p, t.SpeedButton5, false);
  Place(SpeedButton5, 690, 39, 89, 28);
  SpeedButton5->hide();

  Label10 = MakeLabel("Label10", p, t.Label10, 13, 73, 15);
  Ed_Old = Make<Big5Edit>("Ed_Old", p);
  Place(Ed_Old, 95, 70, 121, 21);
  Ed_Old->setText("Ed_Old");
  // Coloured like a field the system fills, but not made read-only here. ChangeInvoice passes its
  // text on only when called from SpeedButton7Click.
  Colour(Ed_Old, kDisplayColour);
  Label9 = MakeLabel("Label9", p, t.Label9, 227, 73, 15);
  Combo_Inv = Make<QComboBox>("Combo_Inv", p);
  // The first character of each item is its code: ChangeInvoice sends it to the desk,
  // Combo_InvChange clears ED_CO_NAME when it is "0", and the sales list finds an item's text by
  // it. A changed text must keep its code in front.
  for (const std::string& kind : t.InvoiceKinds) Combo_Inv->addItem(Q(kind));
  // Adding the first item to an empty combo box selects it, so the choice is removed after the
  // loop. The operator then starts with no invoice kind chosen.
  Combo_Inv->setCurrentIndex(-1);
  SetPixelFont(Combo_Inv, 15);
  Place(Combo_Inv, 296, 70, 123, 22);
  ED_CO_NAME = Make<Big5Edit>("ED_CO_NAME", p, 10, true);
  SetPixelFont(ED_CO_NAME, 15);
  Place(ED_CO_NAME, 417, 70, 133, 23);
  for (QWidget* field : std::initializer_list<QWidget*>{Ed_Vip, Ed_BusNum, Combo_Inv, ED_CO_NAME})
    Colour(field, kInputColour);

  // Both buttons' handlers go through ChangeInvoice. The one for SpeedButton6 passes no number
  // from Ed_Old, the one for SpeedButton7 does.
  SpeedButton6 = MakeSpeedButton("SpeedButton6", p, t.SpeedButton6, false);
  Place(SpeedButton6, 16, 102, 185, 28);
  SpeedButton7 = MakeSpeedButton("SpeedButton7", p, t.SpeedButton7, false);
  Place(SpeedButton7, 224, 102, 185, 28);
}

// Fills the strip at the bottom, the column at the right and the grids between them. The desk's
// data sets are only referred to here, so they have to outlive the models and grids.
void TFormVarnel::BuildStatusPanels() {
  const WindowTexts& t = Texts();
  Ed_LOC = Make<Big5Edit>("Ed_LOC", Panel5);
  Place(Ed_LOC, 8, 10, 209, 21);
  CheckBox1 = Make<QCheckBox>("CheckBox1", Panel5);
  CheckBox1->setText(Q(t.CheckBox1));
  Place(CheckBox1, 227, 12, 97, 17);
  Memo2 = Make<QPlainTextEdit>("Memo2", Panel5);
  Memo2->setReadOnly(true);
  // Changes the text colour as well as the background, which Colour does not do: the default dark
  // text would vanish on black.
  QPalette echoColours = Memo2->palette();
  echoColours.setColor(QPalette::Base, Qt::black);
  echoColours.setColor(QPalette::Text, Qt::white);
  Memo2->setPalette(echoColours);
  (new AlignLayout(Panel5))->AddAligned(Memo2, TAlign::Right, 461);

  Label4 = MakeLabel("Label4", Panel6, t.Label4, 8, 16);
  ED_Surplus = MakeDisplayField("ED_Surplus", Panel6);
  Place(ED_Surplus, 65, 11, 94, 21);
  ED_Surplus->setText("0");
  Label5 = MakeLabel("Label5", Panel6, t.Label5, 8, 48);
  Ed_IPOINT = MakeDisplayField("Ed_IPOINT", Panel6);
  SetPixelFont(Ed_IPOINT, 15, true);
  Place(Ed_IPOINT, 65, 44, 94, 23);
  // SpeedButton2Click reads this field as the points to save, so it starts out as a number.
  Ed_IPOINT->setText("0");
  Shape1 = Make<QFrame>("Shape1", Panel6);
  Shape1->setFrameStyle(QFrame::Box | QFrame::Plain);
  Place(Shape1, 0, 72, 165, 3);
  Memo1 = Make<QPlainTextEdit>("Memo1", Panel6);
  Memo1->setReadOnly(true);
  // Once the limit is reached the oldest lines are dropped, so the log shows the latest ones.
  Memo1->setMaximumBlockCount(kQueryLogLines);  // also ends its undo history
  Memo1->setLineWrapMode(QPlainTextEdit::NoWrap);
  Memo1->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
  Memo1->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
  (new AlignLayout(Panel6))->AddAligned(Memo1, TAlign::Bottom, 206);

  // The form owns the models through these pointers while Panel7 owns the grids. The models are
  // made first because each grid is given a plain pointer to its model.
  DS_Main = std::make_unique<DataSetModel>(desk_.CDS_Main);
  DS_Main->setObjectName("DS_Main");
  DS_Mast = std::make_unique<DataSetModel>(desk_.CDS_Mast);
  DS_Mast->setObjectName("DS_Mast");
  DBGrid2 = new TDBGrid(DS_Mast.get(), desk_.CDS_Mast, Panel7);
  DBGrid2->setObjectName("DBGrid2");
  DBGrid1 = new TDBGrid(DS_Main.get(), desk_.CDS_Main, Panel7);
  DBGrid1->setObjectName("DBGrid1");
  auto* gridLayout = new AlignLayout(Panel7);
  gridLayout->AddAligned(DBGrid1, TAlign::Bottom, 59);
  gridLayout->AddAligned(DBGrid2, TAlign::Client);
}

// Lists the controls in the order Tab visits them, which differs from the order they are made in:
// Ed_Old comes after ED_CO_NAME, and CheckBox1 after Memo2.
void TFormVarnel::SetTabOrder() {
  QWidget* order[] = {MaskEdit1,   Ed_Mchno,  Ed_Salno,   Ed_Vip, Ed_BusNum, fcImageBtn134,
                      Prn_NameBox, Combo_Inv, ED_CO_NAME, Ed_Old, Ed_LOC,    Memo2,
                      CheckBox1,   Memo1,     DBGrid1,    DBGrid2};
  // Each call places one control after its predecessor, so the pairs have to be linked from front
  // to back. The 16 controls take 15 calls, which is why i starts at 1.
  for (std::size_t i = 1; i < std::size(order); ++i) setTabOrder(order[i - 1], order[i]);
}

}  // namespace app
