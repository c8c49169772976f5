// where: setupOrganelles
// expect: [SCRIPT][EXCEPTION] Too large array size
    array<int> numbers(1073741821);
