// Parameter lists written once, as a sequence of (type, name) pairs:
//
//   (int32_t, pin)(int32_t, direction)(char*, buffer)
//
// and an empty list as nothing, and turned into what a declaration, a
// forwarding call or a check needs. Each form is two or three macros that
// take one pair and leave the next one's name behind, so that the pairs are
// consumed one after another (a macro cannot expand itself, hence the
// alternation); the name left after the last pair gets _END pasted on and
// expands to nothing.
#pragma once

/// The last token of the list with _END pasted on: ends a sequence form.
#define TA_SEQUENCE_END(...) TA_SEQUENCE_END_I(__VA_ARGS__)
#define TA_SEQUENCE_END_I(...) __VA_ARGS__##_END

/// `T1 n1, T2 n2, ...`: a parameter declaration list.
#define TA_PARAMETERS(pairs) TA_SEQUENCE_END(TA_PARAMETERS_0 pairs)
#define TA_PARAMETERS_0(T, name) T name TA_PARAMETERS_1
#define TA_PARAMETERS_1(T, name) , T name TA_PARAMETERS_2
#define TA_PARAMETERS_2(T, name) , T name TA_PARAMETERS_1
#define TA_PARAMETERS_0_END
#define TA_PARAMETERS_1_END
#define TA_PARAMETERS_2_END

/// `, n1, n2, ...`: the names, each after a comma, to follow other arguments.
#define TA_ARGUMENTS(pairs) TA_SEQUENCE_END(TA_ARGUMENTS_1 pairs)
#define TA_ARGUMENTS_1(T, name) , name TA_ARGUMENTS_2
#define TA_ARGUMENTS_2(T, name) , name TA_ARGUMENTS_1
#define TA_ARGUMENTS_1_END
#define TA_ARGUMENTS_2_END

/// `, T1, T2, ...`: the types, each after a comma, to follow other types.
#define TA_TYPES(pairs) TA_SEQUENCE_END(TA_TYPES_1 pairs)
#define TA_TYPES_1(T, name) , T TA_TYPES_2
#define TA_TYPES_2(T, name) , T TA_TYPES_1
#define TA_TYPES_1_END
#define TA_TYPES_2_END
