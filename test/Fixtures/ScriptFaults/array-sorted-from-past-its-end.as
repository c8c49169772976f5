// where: setupOrganelles
// expect: [SCRIPT][EXCEPTION] Index out of bounds
    array<int> numbers = {1, 2, 3};
    numbers.sortAsc(2147483648, 3);
