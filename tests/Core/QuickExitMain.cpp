// An application whose Main returns at once: the process must still shut down in order.
void Main()
{
}
