#pragma once
// The contract's polymorphic classes keep default visibility in libraries built with hidden
// visibility, so that one vtable and one type_info for each are seen across the shared
// libraries (a RemoteError thrown in the server core is caught in a form).

#if defined(__GNUC__)
#define REMOTE_CONTRACT_EXPORT __attribute__((visibility("default")))
#else
#define REMOTE_CONTRACT_EXPORT
#endif
