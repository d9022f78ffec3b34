#include "protocol/user_list.h"

#include "platform/exception.h"

CUserArray UserList;

void CUserArray::RemoveAll() { std::vector<UserRecord>().swap(m_records); }

int CUserArray::Add(const UserRecord& record) {
    m_records.push_back(record);
    return GetSize() - 1;
}

int CUserArray::Add(UserRecord&& record) {
    m_records.push_back(std::move(record));
    return GetSize() - 1;
}

const UserRecord& CUserArray::GetAt(int index) const {
    if (index < 0 || index >= GetSize()) AfxThrowInvalidArgException();
    return m_records[static_cast<std::size_t>(index)];
}
