// One request that adds, modifies or deletes a custom field (data extension) of a record.
#pragma once

#include <string>

#include "acctlink/base/dynstring.h"

namespace acctlink {

class CQBObject;

class CQBDataExt {
public:
    enum OwnerKind { None = 0, List = 1, Transaction = 2 };
    enum Mode { AddMode = 0, ModMode = 1, DelMode = 5 };

    CQBObject* owner = nullptr;
    std::string name;
    std::string value;
    int ownerKind = None;
    std::string objectName;
    std::string recordId;

    int SendAdd();
    int SendModOrDel();
    int WriteBody(CDynString& out, int mode);

private:
    int Send(const char* open, int mode, const char* close, int operation);
};

}  // namespace acctlink
