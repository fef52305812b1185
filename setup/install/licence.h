// The licence agreement texts: one UTF-16LE resource per language, English when the current
// language has none.
#pragma once
#include <cstdint>
#include <string>

// Resource id of the agreement of a three-letter code (compared exactly); 21100 for a null,
// short or unknown code.
int AgreementResourceId(const char *code);
// The agreement of the current language (else the English one) as the memo shows it: no
// byte-order mark, every line ending CR LF. A new heap block (free()); null when neither
// resource exists or memory is short.
wchar_t *LoadAgreementText();
// Text of size bytes of UTF-16LE as the memo shows it (see LoadAgreementText); an odd last
// byte is dropped.
std::wstring AgreementTextForMemo(const void *data, uint32_t size);
