/*
 * Builds, sends and records a record's custom fields (data extensions). SetCustomField checks the
 * qbXML version and the record's Id, fills a CQBDataExt and chooses add, modify or delete. Send
 * wraps the body from WriteBody in the owner's request head and the closing message-set tags,
 * posts it, and hands the response to the owner's parser. After a successful send, the record's
 * two index-aligned lists, m_customNames and m_customValues, are updated to match.
 */
#include "acctlink/core/qbdataext.h"

#include <cstring>

#include "acctlink/base/bytetext.h"
#include "acctlink/base/resultcodes.h"
#include "acctlink/core/qbobject.h"
#include "acctlink/xml/xmlescape.h"

namespace acctlink {

// OwnerID is always written as 0. If ownerKind is None, neither a list reference nor a transaction
// reference is written.
int CQBDataExt::WriteBody(CDynString& out, int mode) {
    if (int r = out.AppendText("<OwnerID>0</OwnerID>")) return r;
    if (name.empty()) return SetError(*owner, Result::InternalError, "Field name cannot be empty.");
    int codePage = owner->CodePage();
    auto escaped = [&](const std::string& text) {
        return AppendXmlEscaped(text.data(), static_cast<int>(text.size()), codePage, out);
    };
    // Any failed append or escape here is returned as OutOfMemory, whatever code the call itself
    // gave.
    if (out.AppendText("<DataExtName>") || escaped(name) || out.AppendText("</DataExtName>")) {
        return Result::OutOfMemory;
    }
    if (ownerKind == List) {
        // rfind at position 0 is a starts-with test, so every item kind shares one type:
        // "ItemInventory" is sent as "Item", while "Customer" is sent unchanged.
        std::string type = objectName.rfind("Item", 0) == 0 ? "Item" : objectName;
        if (out.AppendText("<ListDataExtType>") || escaped(type) ||
            out.AppendText("</ListDataExtType><ListObjRef><ListID>") || escaped(recordId) ||
            out.AppendText("</ListID></ListObjRef>")) {
            return Result::OutOfMemory;
        }
    } else if (ownerKind == Transaction) {
        if (out.AppendText("<TxnDataExtType>") || escaped(objectName) ||
            out.AppendText("</TxnDataExtType><TxnID>") || escaped(recordId) ||
            out.AppendText("</TxnID>")) {
            return Result::OutOfMemory;
        }
    }
    // A delete request names the field and the record but carries no value.
    if (mode == DelMode) return Result::NoError;
    if (out.AppendText("<DataExtValue>") || escaped(value) || out.AppendText("</DataExtValue>")) {
        return Result::OutOfMemory;
    }
    return Result::NoError;
}

// A missing owner is rejected before anything is built. The object parsed from the response is
// discarded; only the result code is returned.
int CQBDataExt::Send(const char* open, int mode, const char* close, int operation) {
    if (!owner) return Result::InternalError;
    CDynString request;
    if (int r = owner->WriteRequestHead(request, -1)) return r;
    if (int r = request.AppendText(open)) return r;
    if (int r = WriteBody(request, mode)) return r;
    if (int r = request.AppendText(close)) return r;
    if (int r = request.AppendText("</QBXMLMsgsRq></QBXML>")) return r;
    CDynString response;
    if (int r = owner->PostRequest(response, request.GetBuffer())) return r;
    CDynString returned;
    return owner->ParseForReturnedObject(returned, response.GetBuffer(), operation);
}

int CQBDataExt::SendAdd() {
    return Send("<DataExtAddRq><DataExtAdd>", AddMode, "</DataExtAdd></DataExtAddRq>", 0);
}

int CQBDataExt::SendModOrDel() {
    // An empty value deletes the field. Both delete and modify pass operation 1 to the parser,
    // while add passes 0.
    if (value.empty())
        return Send("<DataExtDelRq><DataExtDel>", DelMode, "</DataExtDel></DataExtDelRq>", 1);
    return Send("<DataExtModRq><DataExtMod>", ModMode, "</DataExtMod></DataExtModRq>", 1);
}

// ---- the record's custom-field store --------------------------------------------------------

namespace {

// Returns the index of the first name that matches ignoring case, or -1 if there is none.
int FindNoCase(const CStringList& names, const char* name) {
    for (int i = 0; i < names.GetCount(); ++i) {
        if (StrCompareNoCase(names.GetAt(i), name) == 0) return i;
    }
    return -1;
}

}  // namespace

// A null or unknown name yields an empty value, and the result is always NoError.
int CQBObject::GetCustomFieldValue(const char* name, const char** value) const {
    int i = FindNoCase(m_customNames, name ? name : "");
    *value = i < 0 ? "" : m_customValues.GetAt(i);
    return Result::NoError;
}

int CQBObject::SetCustomField(const char* name, const char* value) {
    if (!name) name = "";
    if (!value) value = "";
    if (!VersionAtLeast(QBXMLVersion(), "3.0")) {
        return SetError(*this, Result::CustomFieldsNeedVersion3,
                        "Setting custom fields requires that QBXMLVersion be at least 3.0.");
    }
    const char* current = "";
    GetCustomFieldValue(name, &current);
    CQBDataExt item;
    item.owner = this;
    item.name = name;
    item.value = value;
    // Any other class kind leaves ownerKind as None, so no owner reference is written.
    if (StrCompareNoCase(ClassKind(), "CQBListObject") == 0) {
        item.ownerKind = CQBDataExt::List;
    } else if (StrCompareNoCase(ClassKind(), "CQBTransactionObject") == 0) {
        item.ownerKind = CQBDataExt::Transaction;
    }
    item.objectName = GetObjectName();
    CQBField* id = FieldByProperty("Id");
    item.recordId = id ? id->GetValue() : "";
    // The Id field must hold a value, so only a record already read from the server can take
    // custom fields.
    if (item.recordId.empty()) {
        return SetError(
            *this, Result::UnknownSetting,
            "You must retrieve this object from QuickBooks before setting custom fields.");
    }
    int r;
    // A field that already has a value is modified, or deleted when the new value is empty. With
    // no current value, an empty name returns without sending, and any other name is added.
    if (*current) {
        r = item.SendModOrDel();
    } else if (!*name) {
        return Result::NoError;
    } else {
        r = item.SendAdd();
    }
    if (r) return r;
    // The same name in another case is the same field: it is updated, never added twice.
    int i = FindNoCase(m_customNames, name);
    if (i < 0) {
        if (int w = m_customNames.Add(name)) return w;
        return m_customValues.Add(value);
    }
    // An empty value removes the entry from both lists at the same index, which keeps names and
    // values aligned.
    if (*value) return m_customValues.SetAt(i, value);
    if (int w = m_customNames.RemoveAt(i)) return w;
    return m_customValues.RemoveAt(i);
}

}  // namespace acctlink
