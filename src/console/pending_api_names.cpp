// The list of programming-interface names that the tokenizer classes as built-ins. It
// belongs with the interface's registration and moves there when that arrives.
#include "token.h"

#include "tesk.h"

char api_function_name[API_NAME_SLOTS][API_NAME_SIZE];
int32_t api_function_names;

void init_api_function_names() {
    api_function_names = 0;
    api_function_name[0][0] = 0;
    api_function_name[1][0] = 0;
}

void add_api_function_name(const char* name) {
    if (api_function_names >= API_NAME_SLOTS) return;
    tesk_strlcpy(api_function_name[api_function_names], name, API_NAME_SIZE);
    api_function_names++;
}
