#pragma once

#include <QString>

class QAccessibleInterface;
class QObject;

// What a screen reader reads of a deal's popup: a dialog named by the deal's full title, holding
// one text for each thing it shows with its meaning (the price, the list price, the discount, the
// saving, the sold count, the stock, the countdown as one sentence) and its buttons, each a button
// with a name whose press does what a click does. The countdown tells of a change once a second.
namespace popupaccess {

// The toolkit's factory for the popup and for clickable controls that carry a name; installed by
// the popup.
QAccessibleInterface* Factory(const QString& className, QObject* object);

}  // namespace popupaccess
